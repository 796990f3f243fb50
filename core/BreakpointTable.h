// The breakpoint table behind CMainFrame::AddBreakpoint and its siblings: at most 256 records of a
// file key (BreakpointFileKey of the script's path) and a 1-based line, compared exactly.
//
// IBreakpointTable is the seam between the editors and the debugger: the frame starts with
// CBlockBreakpointTable, which keeps the records in the debugger block's table (or in a block of
// its own when the shared one could not be made); the debugger replaces it with a table that also
// sends every change to the device while a debug run is live (CMainFrame::SetBreakpointTable).
#pragma once

#include <QList>
#include <QString>

struct DebugMapBlock;

// The file key of a script's records: its path trimmed, lower-cased and cut to what a record keeps,
// so that a long path still finds its own records.
QString BreakpointFileKey(const QString& path);

struct BreakpointRecord {
    QString file;
    int line = 0;
    bool operator==(const BreakpointRecord&) const = default;
};

class IBreakpointTable {
public:
    virtual ~IBreakpointTable() = default;
    // Appends a record (no search for an equal one); false when the table is full or the change
    // could not be delivered.
    virtual bool Add(const QString& file, int line) = 0;
    // Removes the first equal record; false when none matched or the change could not be delivered.
    virtual bool Remove(const QString& file, int line) = 0;
    virtual void Clear() = 0;
    // Gives every record of the file key `from` the key `to`, each where it stands (a renamed
    // script keeps its breakpoints); false when the change could not be delivered.
    virtual bool Rename(const QString& from, const QString& to) = 0;
    virtual QList<BreakpointRecord> Records() const = 0;
};

class CBlockBreakpointTable : public IBreakpointTable {
public:
    // `block` may be null: the table then keeps its records in a block of its own.
    explicit CBlockBreakpointTable(DebugMapBlock* block);
    ~CBlockBreakpointTable() override;

    bool Add(const QString& file, int line) override;
    bool Remove(const QString& file, int line) override;
    void Clear() override;
    bool Rename(const QString& from, const QString& to) override;
    QList<BreakpointRecord> Records() const override;

private:
    DebugMapBlock* own_ = nullptr;
    DebugMapBlock* block_;
};
