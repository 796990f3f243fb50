// The image assistant's tool panel: the mode buttons (phone snapshots, dictionary making; picture
// editing comes with the PC capture and is greyed), the snapshot commands and their options.
// Control ids are the object names of the controls.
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

    CMyImageAssistantDlg* assistant_;
    bool newWindow_ = true;
    bool rememberDevice_ = false;
    int markedMode_ = 0;
    QComboBox* count_;
    QComboBox* mode_;
    QComboBox* home_;
    QCheckBox* newPage_;
    QCheckBox* remember_;
};
