// A helper of the end-to-end tests: answers the modal dialogs that a command opens, by type.
#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

// Answers the dialogs a command opens, each once, by its type, for as long as it lives.
class ModalDriver {
public:
    ModalDriver()
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
    }
    template <class T>
    void On(std::function<void(T*)> act)
    {
        handlers_.push_back([act](QWidget* w) {
            auto* dlg = qobject_cast<T*>(w);
            if (dlg)
                act(dlg);
            return dlg != nullptr;
        });
    }
    QStringList Seen() const { return seen_; }

private:
    void Tick()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || handled_.contains(w))
            return;
        for (const auto& h : handlers_) {
            if (h(w)) {
                handled_ << w;
                seen_ << QString::fromLatin1(w->metaObject()->className());
                return;
            }
        }
    }

    QTimer timer_;
    std::vector<std::function<bool(QWidget*)>> handlers_;
    QList<QPointer<QWidget>> handled_;
    QStringList seen_;
};
