// The window finder's icon on the dictionary maker page. Pressed with the left button (unless the
// page is bound to a window) it shows the empty frame, the pointer becomes the finder cursor and
// the page follows the window under the pointer until the button is released. The toolkit keeps
// the pointer for the icon while the button is down; the cursor goes back on release, or when the
// icon is hidden or destroyed first.
#pragma once

#include <QLabel>
#include <functional>

class CMyPic : public QLabel {
    Q_OBJECT
public:
    explicit CMyPic(QWidget* parent = nullptr);
    ~CMyPic() override;

    // Asked on every press: a bound page does not look for windows.
    std::function<bool()> isBound;
    bool IsHeld() const { return m_held; }

signals:
    void grabbed();
    void released();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Let();

    bool m_held = false;
};
