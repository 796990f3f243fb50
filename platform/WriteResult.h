// What a write through the file writer (AtomicFile.h) came to: done, or the error of the step that
// failed together with what the caller needs to tell the user, so that no message of a failed save
// can drop a part of it:
//  - error(): 0, or the errno value of the step that failed (with kInPrivateFolder added for a step
//    in the user's private folder), or kNotRegularFile;
//  - SystemErrorText(): the system's words for it (naming the private folder for a step in it);
//  - KeptCopy(): where a write into the file itself was cut short after the file began to change,
//    the copy (beside the file, or in the private folder) that holds the new content whole; empty
//    otherwise. The file may then hold part of the new content: the message must name the copy.
#pragma once

#include <QString>

class WriteResult {
public:
    WriteResult() = default; // done
    WriteResult(int error, const QString& keptCopy = QString()) : error_(error), kept_(keptCopy) {}

    bool ok() const { return error_ == 0; }
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }
    QString SystemErrorText() const;
    QString KeptCopy() const { return kept_; }
    // The system's words, and where a copy was kept a line that names it (KeptCopyLine).
    QString Reason() const;

    // Whether the write ended with this errno value (0: done).
    friend bool operator==(const WriteResult& result, int error) { return result.error_ == error; }

private:
    int error_ = 0;
    QString kept_;
};

// The system's text for an errno value (a WriteResult's error), for messages that name the cause;
// "不是普通文件" for kNotRegularFile; with the private folder named for a step in it (kInPrivateFolder).
QString SystemErrorText(int error);

// The line that names the kept copy, after a line end ("新的内容完整地保存在 <copy>"); empty where no
// copy was kept.
QString KeptCopyLine(const QString& keptCopy);
