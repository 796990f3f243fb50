// The image assistant: one top-level window, made hidden at start-up and hidden (never destroyed)
// by its close box, holding the tool panel, the snapshot tabs with the colour picker, the
// dictionary maker page and the bitmap editor page.
//  - Phone snapshots run one after another, each on its own worker behind the busy bar and into its
//    own file in the hand-off folder; Esc in the busy bar ends the count, and a late picture is
//    dropped. Cloud-phone snapshots go through the web services (see CloudSnapshot.h).
//  - Keys anywhere in the window: Ctrl+A opens the range selector over the active page (in a text
//    field it selects the field's text), Ctrl+B takes phone snapshots, Ctrl+1 .. Ctrl+0 store the
//    colour picker's sample in its rows, the arrow keys move the mouse cursor by one pixel (and in
//    the picker's edits also the caret; on the dictionary page Up and Down first step its list),
//    Enter and Esc neither close the window nor press a button.
#pragma once

#include "imagetools/ButtonCollection.h"
#include "imagetools/CloudSnapshot.h"

#include <QDialog>
#include <QString>
#include <functional>

class CDictEditDlg;
class CEditImageDlg;
class CMyButtonCollection;
class CMyMFCTabCtrl;
class CMyPickColorDlg;
class CMyShowImageDlg;
class QScrollArea;
class QStackedWidget;

// "获取手机快照失败!", followed on a line of its own by why it failed where that is known.
QString PhoneSnapshotFailureText(const QString& why = QString());

struct ImageAssistantHooks {
    // Worker thread: one phone snapshot into the file (mode, orientation); false on failure.
    std::function<bool(const QString& path, int mode, int orientation)> fetchPhoneSnapshot;
    std::function<bool()> runtimeAlive;
    std::function<int()> platform;
    std::function<DeviceSearchResult()> searchDevice;
    // Chooses a local picture for "加载本地图"; empty when cancelled.
    std::function<QString()> chooseOpenFile;
    // The cloud snapshot's web services (the login token is read on every run).
    CloudServices cloud;
};

class CMyImageAssistantDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMyImageAssistantDlg(ImageAssistantHooks hooks, QWidget* parent = nullptr);
    ~CMyImageAssistantDlg() override;

    void OpenSnapshotImage(const QString& path);
    void AddCapturePage(const QString& path);
    void TakePhoneSnapshots();
    void TakeCloudSnapshot(bool rememberDevice);
    // The active page's pixel as 0x00BBGGRR; 0 without a picture; 0x1FFFFFF outside it.
    quint32 GetActivePagePixel(int x, int y) const;
    void SetPickerRangeText(const QString& text);
    void ShowDictionaryPage();
    // The bitmap editor in the page area, the tool panel showing its edit tools.
    void ShowEditorPage();
    // Shows the editor page and loads the picture file into the editor.
    void EditPictureFile(const QString& path);
    void ShowSnapshotPages();
    // Back to the normal state (not minimised or maximised), shown and raised.
    void RestoreWindow();
    void BringToTop();
    void MoveCursorBy(int dx, int dy);
    void LoadLocalPicture();

    CMyButtonCollection* Panel() const { return panel_; }
    CMyPickColorDlg* Picker() const { return picker_; }
    CDictEditDlg* DictPage() const { return dict_; }
    CEditImageDlg* Editor() const { return editor_; }
    CMyMFCTabCtrl* Tabs() const { return tabs_; }
    const ImageAssistantHooks& Hooks() const { return hooks_; }
    QString CloudSerial() const { return cloudSerial_; }

    static constexpr quint32 kOutsidePicture = 0x1FFFFFF;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetUpPage(CMyShowImageDlg* page);
    CMyShowImageDlg* NewPage(const QString& label);

    ImageAssistantHooks hooks_;
    CMyButtonCollection* panel_ = nullptr;
    CMyPickColorDlg* picker_ = nullptr;
    CDictEditDlg* dict_ = nullptr;
    CEditImageDlg* editor_ = nullptr;
    CMyMFCTabCtrl* tabs_ = nullptr;
    QWidget* snapshotArea_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QScrollArea* dictArea_ = nullptr;
    QString cloudSerial_;
    int shotSequence_ = 0;
};
