// The front end through which the program shows rich tooltips: the caller fills a request
// record with a header, a body and a footer, colours, optional images and a key, and AddTool
// turns it into markup and registers it as the whole-widget tool of the caller's widget.
#pragma once

#include "tooltip/PPToolTip.h"

#include <QPointer>
#include <QString>

struct SuperTooltipInfo {
    int kind = 1;               // a super tooltip
    QWidget* window = nullptr;  // the widget the tool belongs to
    int id = 0;
    quint32 behaviour = 13;     // show again, hide on moving inside, stay while over the tooltip
    int width = 0;              // wrapping width in pixels; 0 means 212
    QString header;
    QString body = QStringLiteral("must not be empty");
    QString footer;
    int headerRule = 0;
    int footerRule = 0;
    int bodyImage = 0;          // bitmap resource shown left of the body; 0 none
    int footerImage = 0;        // image-list resource shown before the footer; 0 none
    int key = 0;                // virtual key reported to the widget while shown
    int keyWParam = 0;
    COLORREF colourBegin = 0xFFFFFF;
    COLORREF colourMiddle = 0xF6F2F2;
    COLORREF colourEnd = 0xE0D4D4;
    COLORREF textColour = 0;
};

class CXSuperTooltip : public CPPToolTip {
    Q_OBJECT
public:
    explicit CXSuperTooltip(std::unique_ptr<TooltipTimers> timers = nullptr);
    ~CXSuperTooltip() override = default;

    // The common look: light shadowed panel, thin grey border, no tail, 60 s show time.
    void SetDefaultStyle();
    // Builds the markup and registers it as the tool of info.window, replacing that widget's
    // previous tool. Empty (nothing registered) without a widget or with an empty body.
    QString AddTool(const SuperTooltipInfo& info);

    // The body's lines as markup.
    static QString BuildBody(const QString& body, bool hasHeader, bool headerRule, bool hasBodyImage);

    // Whether the desktop fades tooltips out (decides the fade-out step).
    void SetFadeSetting(std::function<bool()> setting) { m_fadeSetting = std::move(setting); }

    int mode = 0; // layout mode of AddTool; 0 is the rich form

private:
    std::function<bool()> m_fadeSetting;
};
