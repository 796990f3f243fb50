// The character-dictionary maker page: a source picture binarised by up to ten colour rows, its
// glyphs extracted and named, the dictionary file they go to, and the recognition tests on the PC
// (the recogniser module) or on the phone. Control ids are the object names of the controls.
//  - The list box shows either the extraction or the dictionary; naming and deleting act on the
//    entry of the shown list under the item.
//  - The dictionary file is written through the atomic writer; a failed write keeps the old file,
//    the list and the list box as they were, and says why. A file whose read was not whole is
//    read-only (the page says so beside the path): naming, deleting, a mode switch and the close box
//    leave it as it is; 字库另存为 writes what was read to another file, which the page then edits.
//  - The reads the page makes by itself (when it opens, when the assistant closes) report a given
//    problem of a given file once a session; a read the author asks for reports it every time.
//  - Each preview lays out its own entry's rows (min(height, 11)).
//  - The window finder (X11 only): while its icon is held the page shows the title, class and id
//    of the client window under the pointer and flashes a frame over it; 绑定 binds the page to
//    the id in 句柄 (decimal, or hexadecimal with 16进制), and captures are then given in that
//    window's client coordinates. Without X11 the finder, binding and PC captures are greyed with
//    a note.
#pragma once

#include "maker/DictEntry.h"
#include "maker/DictFile.h"
#include "maker/DictionaryFile.h"

#include <QDialog>
#include <QImage>
#include <QSet>
#include <QTimer>
#include <functional>
#include <vector>

class CFlashFrame;
class CMyPic;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

// A colour swatch that reports clicks.
class ColourSwatch : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void SetColour(QRgb c)
    {
        colour_ = c;
        update();
    }
    QRgb Colour() const { return colour_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QRgb colour_ = 0xFF000000u;
};

class CDictEditDlg : public QDialog {
    Q_OBJECT
public:
    // Asks for a file: (caption, filter, save?, suggested name) -> path, empty when cancelled.
    using FileChooser = std::function<QString(const QString&, const QString&, bool, const QString&)>;
    explicit CDictEditDlg(QWidget* parent = nullptr, FileChooser chooser = {});

    static constexpr QSize kImageBox{280, 150};
    static constexpr int kRows = 10;

    // Who asked for a read: the author (every problem is reported), or the page itself when it
    // opens and the assistant when it closes (a problem already reported this session is not).
    enum class ReadBy { Author, Page };

    void LoadImageFile(const QString& path);
    void LoadDictionary(ReadBy by = ReadBy::Author);
    bool SaveDictionary();

    template <typename T = QWidget>
    T* Control(int id) const
    {
        return findChild<T*>(QString::number(id));
    }
    QListWidget* ListBox() const { return m_list; }
    const QImage& SourceImage() const { return m_source; }
    const QImage& BinarisedImage() const { return m_binarised; }
    const QImage& PreviewImage() const { return m_preview; }
    const std::vector<DictEntry>& Dictionary() const { return m_dictionary; }
    const std::vector<DictEntry>& Extraction() const { return m_extraction; }
    QString RegionText() const { return m_region; }
    DictMode Mode() const { return m_mode; }
    qint32 BoundHandle() const { return m_boundHandle; }
    bool IsBound() const { return m_bound; }
    // Window ids as 句柄 shows them: "%X" or "%d".
    static QString HandleText(qint32 handle, bool hex);

    // Up and Down while an item is selected: the selection steps to the item before the first or
    // after the last selected one (staying at the ends) and the preview follows; false for other
    // keys and without a selection. A window that hosts the page and takes the arrow keys first
    // hands them here before its own use of them.
    bool StepSelectionByKey(int key);

    // 编辑: receives the source picture's hand-off file for the bitmap editor (set by the assistant).
    std::function<void(const QString& path)> editImage;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Shown { Dictionary, Extraction };

    void BuildControls();
    void LoadColourSettings();
    void SaveColourSettings();
    void UpdateColourDescription();
    void Binarize();
    void OnSwatchClicked(int row);
    void OnLoadImage();
    void OnEditImage();
    void OnSaveImage();
    void OnOpenDictionary();
    void OnSaveDictionaryAs();
    void ExtractGlyphs(bool multiple);
    void ShowExtraction();
    void ShowList(const std::vector<DictEntry>& list, Shown shown);
    void ShowPreview();
    void OnEnterText();
    void OnDeleteEntries();
    QList<int> SelectedRows() const;
    void OnModeClicked(DictMode mode);
    void OnRecognitionTest(bool find);
    void OnSetRange();
    void EnableSetRange();
    void OnCaptureScreen();
    // Hides the assistant, lets the user cut a rectangle from the screen into the hand-off file
    // and shows the assistant again; `taken` gets the rectangle (screen pixels) and the file's path
    // after OK, once the cutter wrote the picture there. Otherwise nothing is taken.
    void CutFromScreen(const QString& fileName, std::function<void(const QRect&, const QString&)> taken);
    bool PcCaptureAvailable() const;
    void ShowWindowUnderCursor();
    void OnBind();
    void Unbind();
    void OnHexHandle();
    // The mode the radio buttons show; `otherwise` when neither is selected.
    DictMode ModeFromRadios(DictMode otherwise) const;
    void TakeModeFromRadios();
    // Makes what was read the page's dictionary (mode, entries, list box, read-only note) and says
    // what went wrong in reading it.
    void ShowDictionary(const DictionaryFile::Read& read, ReadBy by);
    void ShowListMenu(const QPoint& pos);
    std::vector<DictEntry>& ShownList() { return m_shown == Shown::Extraction ? m_extraction : m_dictionary; }
    QString ChooseFile(const QString& caption, const QString& filter, bool save, const QString& name);
    // Shows the message unless it is empty, or `by` is the page and it was shown before in this
    // session. True when there was nothing to report.
    bool Report(const QString& message, ReadBy by = ReadBy::Author);
    // Writes the list to the file in the path box in the radios' mode; false (said) when it was not.
    bool SaveList(const std::vector<DictEntry>& list);
    void ShowReadOnlyNote();
    static QString ItemText(const DictEntry& e);

    FileChooser m_chooser;
    QImage m_source, m_binarised, m_preview;
    int m_previewWidth = 0;
    QString m_region = QStringLiteral("0,0,2000,2000");
    DictMode m_mode = DictMode::Android;
    bool m_initialising = false;
    std::vector<DictEntry> m_extraction, m_dictionary;
    DictionaryFile m_file;
    QSet<QString> m_reported;
    Shown m_shown = Shown::Dictionary;
    QString m_lastDescription;
    bool m_foreignWindows = false;
    bool m_hexHandle = false;
    qint32 m_boundHandle = 0;
    bool m_bound = false;
    bool m_capturing = false;
    // Set when Delete went down where it removes entries; its release then removes them.
    bool m_deleteTakesEntries = false;
    QTimer* m_finderTimer = nullptr;

    QWidget* m_sourceBox = nullptr;
    QWidget* m_binarisedBox = nullptr;
    QWidget* m_previewBox = nullptr;
    QScrollBar* m_scroll = nullptr;
    QListWidget* m_list = nullptr;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_path = nullptr;
    QLabel* m_readOnlyNote = nullptr;
    QLineEdit* m_text = nullptr;
    QLineEdit* m_similarity = nullptr;
    QLineEdit* m_find = nullptr;
    QLineEdit* m_regionDisplay = nullptr;
    QLineEdit* m_captureRange = nullptr;
    QPlainTextEdit* m_result = nullptr;
    QRadioButton* m_android = nullptr;
    QRadioButton* m_pc = nullptr;
    QPushButton* m_setRange = nullptr;
    QPushButton* m_capture = nullptr;
    CMyPic* m_finder = nullptr;
    QPushButton* m_bind = nullptr;
    QCheckBox* m_hex = nullptr;
    QLineEdit* m_handle = nullptr;
    QLineEdit* m_class = nullptr;
    QLineEdit* m_title = nullptr;
    CFlashFrame* m_flash = nullptr;
    ColourSwatch* m_swatch[kRows] = {};
    QLineEdit* m_colour[kRows] = {};
    QLineEdit* m_offset[kRows] = {};
    QCheckBox* m_tick[kRows] = {};
};
