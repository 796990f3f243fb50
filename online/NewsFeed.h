// The news feed and the program-update notice: fetching the two pages of the maker's web
// host and reading their replies into the record that the frame shows as an alert.
#pragma once

#include <QString>
#include <string>

struct NewsItem {
    int id = 0;
    QString title; // at most 63 characters
    QString text;  // at most 255 characters
    QString link;  // at most 259 characters
};

// A feed reply: one leading character that is dropped, then "UV新闻开始", id, title, text, link
// and "QUV新闻结束", separated by "</br>", in UTF-8. False when the reply does not have that form
// or its id equals storedId.
bool ParseNewsReply(const std::string& bytes, int storedId, NewsItem& out);

// The update page's reply: the download address of a newer program, or "null". Returns the
// address when the trimmed reply starts with "http://", else an empty text.
QString ParseUpdateReply(const std::string& bytes);

// The addresses asked: the update page with the program's version appended, and the feed.
QString UpdatePageUrl(const QString& ownVersion);
QString NewsUrl();

// GETs a page, keeping at most maxBytes of its body; false when nothing could be read.
bool FetchPage(const QString& url, size_t maxBytes, int timeoutMs, std::string& body);
