// The image assistant's tool panel: the mode buttons (phone snapshots, dictionary making, picture
// editing), the snapshot commands and their options, and in editing mode the bitmap editor's ten
// tool buttons. Control ids are the object names of the controls.
//  - The panel keeps its own copy of the editor's zoom step (1..8) for its zoom buttons: 放大 is
//    greyed at 8 and 缩小 at 1.
//  - The chosen tool's button carries the tick; 油漆桶 and 取色器 keep a tint once chosen.
#pragma once

#include "device/DeviceSearch.h"

#include <QWidget>
#include <atomic>
#include <functional>

class CMyImageAssistantDlg;
class QCheckBox;
class QComboBox;
class QPushButton;

// Snapshot options, copied from the panel before each snapshot command.
extern std::atomic<int> g_nSnapshotCount;    // 1..9
extern std::atomic<int> g_nSnapshotMode;     // 0..2
extern std::atomic<int> g_nHomeOrientation;  // 0..3
extern std::atomic<bool> g_bNewSnapshotPage;

// What the "快照" command does, from the device runtime's state, the project's platform and, when
// the runtime does not answer, the device search.
enum class PhoneSnapshotStep {
    TakeSnapshots,  // the runtime answers: snapshot now
    NotAndroid,     // "此功能为截取手机屏幕快照功能,仅支持安卓项目!"
    NoDevice,       // "未检测到手机设备."
    DeviceReady,    // a device was found (and chosen or forwarded): the next click takes the snapshot
    PickerCancelled,
};
PhoneSnapshotStep DecidePhoneSnapshot(bool runtimeAlive, int platform, const std::function<DeviceSearchResult()>& search);

class CMyButtonCollection : public QWidget {
    Q_OBJECT
public:
    explicit CMyButtonCollection(CMyImageAssistantDlg* assistant);

    // Ticks "新窗口打开" and clears "记住设备" (each time the assistant is opened).
    void ResetSnapshotOptions();
    void ShowSnapshotControls();
    void HideModeControls();
    // The dictionary maker's buttons, "制作字库" marked.
    void ShowDictionaryButtons();
    // Copies the combos and the new-page box into the snapshot globals.
    void CopyOptions();

    void OnPhoneSnapshot();
    void OnCloudSnapshot();
    // "选取范围": the range selector over the active snapshot page.
    void OnRangeSelect();
    void OnSnapshotMode();
    void OnDictionaryMode();
    void OnEditMode();

    // Editing mode: the ten tool buttons stacked from the top, "图片编辑" marked, the move tool chosen.
    void LayoutEditMode();
    // The ten tool buttons shown, "图片编辑" marked.
    void ShowEditTools();
    // Enables the tool buttons while the editor holds a picture (the zoom buttons by the zoom step).
    void UpdateEditToolStates();
    void ClearToolMarks();
    // Runs tool button n's command (1 = 移动图片 ... 6 = 取色器); other values do nothing.
    void SelectTool(int n);
    // Ticks a tool button and gives it the focus.
    void MarkToolButton(int id);
    // The command of a tool button 1116..1121.
    void OnToolCommand(int id);
    void OnZoomIn();
    void OnZoomOut();
    void OnZoomOriginal();
    int ZoomStep() const { return zoomStep_; }

    bool NewWindowFlag() const { return newWindow_; }
    bool RememberDeviceFlag() const { return rememberDevice_; }
    // The active mode button's id (1111, 1113).
    int MarkedMode() const { return markedMode_; }

    template <typename T = QWidget>
    T* Control(int id) const
    {
        return findChild<T*>(QString::number(id));
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Mark(int modeId);
    QList<QWidget*> SnapshotControls() const;
    QList<QPushButton*> ToolButtons() const;

    CMyImageAssistantDlg* assistant_;
    bool newWindow_ = true;
    bool rememberDevice_ = false;
    int markedMode_ = 0;
    int zoomStep_ = 1;
    QComboBox* count_;
    QComboBox* mode_;
    QComboBox* home_;
    QCheckBox* newPage_;
    QCheckBox* remember_;
};
