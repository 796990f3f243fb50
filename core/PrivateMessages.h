// The main frame's private messages: numbers 1124 to 1128 (the classic WM_USER+100 to +104),
// delivered as Qt events to the frame on the interface thread.
//
// SendPrivateMessage waits until the frame's handler has returned (a direct call when the caller
// already is on the interface thread), so data it points to may live on the sender's stack. A
// sender gives up (result 0, handler skipped) once shut-down begins or its thread's stop token is set.
// PostPrivateMessage returns at once; the event owns its text.
#pragma once

#include "platform/CodePage.h"

#include <QEvent>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;

constexpr int WM_USER = 0x400;
constexpr int WM_QD_DEBUGPAUSED = WM_USER + 100;  // wParam 1-based line, text the script path
constexpr int WM_QD_PROGRESS = WM_USER + 101;     // wParam 0: text; wParam 1: lParam -1 show, 0 hide, else position
constexpr int WM_QD_OPENPROJECT = WM_USER + 102;  // text the project path (posted)
constexpr int WM_QD_NEWSITEM = WM_USER + 103;     // wParam the address of a NewsRecord
constexpr int WM_QD_RUNNERTEXT = WM_USER + 104;   // wParam an address in the debuggee, lParam its size

static_assert(WM_QD_DEBUGPAUSED == 1124 && WM_QD_RUNNERTEXT == 1128);

// One news item handed from the news thread to the frame; the layout of the classic record.
struct NewsRecord {
    int32_t id = 0;
    char16_t title[64] = {};
    char16_t text[256] = {};
    char16_t link[260] = {};
};
static_assert(sizeof(NewsRecord) == 1164);

// Reads a zero-terminated text out of a fixed field, never past its end.
template <std::size_t N>
QString FieldText(const char16_t (&field)[N])
{
    std::size_t n = 0;
    while (n < N && field[n] != 0)
        ++n;
    return codepage::FromUtf16Units(std::u16string_view(field, n));
}
// Stores a text into a fixed field, cut so that the terminator always fits.
template <std::size_t N>
void SetFieldText(char16_t (&field)[N], const QString& text)
{
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(text.size()), N - 1);
    for (std::size_t i = 0; i < n; ++i)
        field[i] = text.at(static_cast<qsizetype>(i)).unicode();
    for (std::size_t i = n; i < N; ++i)
        field[i] = 0;
}

struct PrivateMessageWait;

class PrivateMessageEvent : public QEvent {
public:
    PrivateMessageEvent(int message, qintptr wParam, qintptr lParam, const QString& text);
    ~PrivateMessageEvent() override;

    int Message() const { return static_cast<int>(type()); }
    qintptr wParam;
    qintptr lParam;
    QString text;
    qintptr result = 0;

private:
    friend qintptr SendPrivateMessage(QObject*, int, qintptr, qintptr, const QString&);
    friend bool DispatchPrivateMessage(PrivateMessageEvent*, const std::function<qintptr(PrivateMessageEvent&)>&);
    std::shared_ptr<PrivateMessageWait> wait_;
};

// True when the event is one of the five private messages.
bool IsPrivateMessage(const QEvent* event);

qintptr SendPrivateMessage(QObject* target, int message, qintptr wParam, qintptr lParam, const QString& text = QString());
void PostPrivateMessage(QObject* target, int message, qintptr wParam, qintptr lParam, const QString& text = QString());

// Called by the receiver for every private message: runs the handler unless the sender has given
// up waiting, and hands the result back to a waiting sender. Returns false when skipped.
bool DispatchPrivateMessage(PrivateMessageEvent* event, const std::function<qintptr(PrivateMessageEvent&)>& handler);

// From the start of shut-down on, senders no longer wait: a pending or new send returns 0 and its
// handler is skipped, so no worker stays blocked on a frame that is going away.
void SetPrivateMessagesClosed(bool closed);
