#pragma once

#include <QList>
#include <QString>

// The POST document: a project's post-production settings as the editor holds
// them, read from and written to the document's text. Values are kept as the
// editor's fields show them (texts); the script builder checks them.
struct PostDocument {
    struct Clip {
        bool show = false;
        QString start, end;
        enum class Kind { None, Video, Image, ImageAudio };
        Kind kind = Kind::None;
        QString videoName, imageName, imageWithAudioName, audioName;
    };
    Clip intro, outro;

    struct Titles {
        bool show = false;
        QString offset = QStringLiteral("0.0");
        QString base = QStringLiteral("Main");
        QString duration = QStringLiteral("10.0");
        enum class Type { Neither, Text, Image };
        Type type = Type::Neither;
        bool bold = false, italic = false, underlined = false, centered = false;
        QString left = QStringLiteral("0"), top = QStringLiteral("0"), size = QStringLiteral("20");
        QString opacity = QStringLiteral("100");
        QString textColor = QStringLiteral("FFFFFF"), haloColor;
        QString font = QStringLiteral("Arial");
        QString text; // lines separated by CR LF
        QString imageLeft = QStringLiteral("0"), imageTop = QStringLiteral("0");
        QString tolerence = QStringLiteral("100");
        QString transColor; // empty: no transparent colour
        QString imageName;
    };
    Titles titles;

    struct Credit {
        QString title, name;
    };
    struct Credits {
        bool show = false;
        QString offset = QStringLiteral("0.0");
        QString size = QStringLiteral("20"), font = QStringLiteral("Arial");
        QString textColor = QStringLiteral("FFFFFF"), haloColor = QStringLiteral("000000");
        QString padding = QStringLiteral("10"), spacing = QStringLiteral("2.5"), speed = QStringLiteral("1");
        QList<Credit> list;
    };
    Credits credits;

    enum class ReadResult { Empty, Corrupt, NoVersion, Read };
    // Reads `text` over this document: a missing section leaves its fields as
    // they are; an empty, corrupt or unversioned text changes nothing.
    ReadResult read(const QString& text);

    // The document's text: one line, single-quoted attributes, paths and texts
    // in CDATA sections, every value escaped so that the text always reads back.
    QString write() const;
};

// Six upper-case hexadecimal digits RRGGBB of a colour with red in the lowest
// byte; "#" in front with `withHash`.
QString WebRGBString(quint32 colour, bool withHash);
