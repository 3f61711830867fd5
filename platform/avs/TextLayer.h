#pragma once

#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>


namespace avs {

class SideFolder;

// Text drawn over a clip through libass: the events are written into a subtitle file of
// our own making, whose path is the only name the filter graph carries. The file lives as
// long as the layer (and so as long as the clip graph that renders it).
class TextLayer {
public:
    struct Style {
        QString font = QStringLiteral("Arial");
        double size = 20;
        bool bold = false;
        bool italic = false;
        bool underline = false;
        quint32 textColor = 0x00FFFFFF; // $AARRGGBB, AA is the transparency (0 opaque)
        quint32 haloColor = 0xFF000000;
        double haloWidth = 0;
    };

    struct Event {
        double start = 0; // seconds
        double end = 0;
        Style style;
        QString text; // plain text; "\n" breaks a line
        int alignment = 7; // numeric keypad position of the anchor, as libass reads it
        double x = 0, y = 0; // the anchor
        // A move of the anchor over the whole event, when toX/toY are set.
        bool moves = false;
        double toX = 0, toY = 0;
        int fadeInMs = 0, fadeOutMs = 0;
    };

    TextLayer(int width, int height);
    ~TextLayer();

    // A layer holding this one's events, for adding more.
    std::shared_ptr<TextLayer> copy() const;

    // Returns the bytes of event storage the layer took for it: one event's, or the whole
    // list's when the layer starts a list of its own (the events' strings are shared).
    qint64 add(const Event& event);
    std::vector<Event> events() const { return {m_events->begin(), m_events->begin() + qsizetype(m_count)}; }

    // The subtitle file's path. The file is written on first use (when the clip is
    // rendered: a roll of credits added one by one makes a layer per credit, and only the
    // last is ever drawn). Throws ScriptError when it cannot be written or its path would
    // need quoting inside a filter graph.
    QString path() const;
    // Writes the subtitle file anew into folder and returns its path (same checks as path()).
    QString writeInto(SideFolder& folder) const;

    // The subtitle file's text.
    QString assText() const;
    // Text with the characters that libass reads as commands made literal.
    static QString escaped(const QString& text);

    // Credits that AddCredit has put into this layer's roll starting at rollStart.
    double rollStart = -1;
    int rollCount = 0;

private:
    int m_width;
    int m_height;
    void write() const;

    // The events, shared with the layers copied from this one (a roll of credits grows by
    // one layer a credit): each layer holds the first m_count.
    std::shared_ptr<std::vector<Event>> m_events = std::make_shared<std::vector<Event>>();
    size_t m_count = 0;
    mutable QMutex m_fileMutex;
    mutable std::unique_ptr<SideFolder> m_folder; // where path() is
    mutable QString m_path;
};

} // namespace avs
