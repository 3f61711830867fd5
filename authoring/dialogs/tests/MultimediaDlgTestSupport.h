#pragma once

#include "ClipBuilder.h"
#include "MultimediaDlg.h"


#include <pugixml.hpp>

#include <QFile>
#include <QStringList>

#include <memory>

// What the fake script builders of one test were asked.
struct BuilderLog {
    QStringList calls;
    QString lastXml; // the MULTIMEDIA text of the last layout script
};

// A script builder that writes no scripts: its "scripts" are small files that
// are not scripts, so the preview plays them as they are; with `media` every
// script it returns is that media file.
class FakeClipBuilder : public ClipBuilder {
public:
    FakeClipBuilder(std::shared_ptr<BuilderLog> log, QString dir, QString media = {})
        : log_(std::move(log))
        , dir_(std::move(dir))
        , media_(std::move(media))
    {
    }

    void SetXML(const QString& concatXML, const QString& sequenceXML) override
    {
        log_->calls << QStringLiteral("SetXML %1 %2").arg(concatXML, sequenceXML);
    }
    QString CreateMainScript(QString&, const QString&, double&, short, short, const QString&) override
    {
        log_->calls << QStringLiteral("main");
        return {};
    }
    QString CreateEmbeddedScript(QString& name, double& audioDelay, const QString& xml, bool option) override
    {
        log_->calls << QStringLiteral("embed %1 %2 %3").arg(name).arg(audioDelay).arg(option ? "true" : "false");
        log_->lastXml = xml;
        name = file(QStringLiteral("preview_build.mp4"));
        return name;
    }
    QString CreatePost(const QString& postXML, QString& name, const QString& mainScript) override
    {
        log_->calls << QStringLiteral("post %1 %2").arg(postXML, name);
        if (postXML.isEmpty())
            return mainScript;
        name = file(QStringLiteral("preview_post.mp4"));
        return name;
    }
    double duration() const override { return 0; }
    double intro_duration() const override { return 0; }

private:
    QString file(const QString& name)
    {
        if (!media_.isEmpty())
            return media_;
        const QString path = dir_ + QLatin1Char('/') + name;
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write("not a script");
        return path;
    }

    std::shared_ptr<BuilderLog> log_;
    QString dir_;
    QString media_;
};

// "name=value" of every attribute of the element at `path` ("MULTIMEDIA/OVERLAY")
// of a MULTIMEDIA text, in document order; {"missing"} when there is no such element.
inline QStringList attributesAt(const QString& xml, const char* path)
{
    pugi::xml_document document;
    const QByteArray utf8 = xml.toUtf8();
    if (!document.load_buffer(utf8.constData(), size_t(utf8.size())))
        return {QStringLiteral("not well-formed")};
    const pugi::xml_node element = document.first_element_by_path(path);
    if (!element)
        return {QStringLiteral("missing")};
    QStringList parts;
    for (const pugi::xml_attribute& attribute : element.attributes())
        parts << QStringLiteral("%1=%2").arg(QString::fromUtf8(attribute.name()), QString::fromUtf8(attribute.value()));
    return parts;
}

// The text of every COLOR element with its tolerance: "tolerance:text".
inline QStringList colorsOf(const QString& xml)
{
    pugi::xml_document document;
    const QByteArray utf8 = xml.toUtf8();
    document.load_buffer(utf8.constData(), size_t(utf8.size()));
    QStringList colors;
    for (const pugi::xml_node& color :
        document.first_element_by_path("MULTIMEDIA/OVERLAY/COMPOSITE/STANDARD").children("COLOR"))
        colors << QStringLiteral("%1:%2").arg(QString::fromUtf8(color.attribute("tolerance").value()),
            QString::fromUtf8(color.text().get()));
    return colors;
}

// The serialised PARAM child of the transition of `type`, "" without one.
inline QString paramOf(const QString& xml, const char* type)
{
    pugi::xml_document document;
    const QByteArray utf8 = xml.toUtf8();
    document.load_buffer(utf8.constData(), size_t(utf8.size()));
    const pugi::xml_node transition = document.first_element_by_path("MULTIMEDIA/INTERLEAVE")
                                          .find_child_by_attribute("TRANSITION", "type", type);
    const pugi::xml_node param = transition.child("PARAM");
    if (!param)
        return {};
    QStringList parts;
    for (const pugi::xml_attribute& attribute : param.attributes())
        parts << QStringLiteral("%1=%2").arg(QString::fromUtf8(attribute.name()), QString::fromUtf8(attribute.value()));
    return parts.join(QLatin1Char(' '));
}
