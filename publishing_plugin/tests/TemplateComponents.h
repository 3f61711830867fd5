#pragma once

// The emulator's standard presentation template without its PowerPoint
// component: a template that shows no slides, so a publish makes no slide
// assets. Merged into an emulator state as its "components".

#include <QJsonArray>
#include <QJsonObject>

inline QJsonObject componentsWithoutSlides()
{
    const auto property = [](const char* name, const char* value, const char* manageid = "") {
        return QJsonObject{{"name", name}, {"value", value}, {"manageid", manageid},
                           {"manageable", *manageid != 0}};
    };
    const QJsonObject video{{"guid", "CMP-VIDEO"},
                            {"label", "Main Video"},
                            {"className", "Video"},
                            {"properties", QJsonArray{property("File Name", "", "MANAGE-VIDEO-FILE"),
                                                      property("Width", "640"),
                                                      property("Height", "480")}}};
    const QJsonObject videoType{{"guid", "CMP-VIDEO-TYPE"},
                                {"label", "ORBETTE Video Type"},
                                {"className", "Text"},
                                {"properties", QJsonArray()}};
    return QJsonObject{{"TPL-GLOBAL-STD", QJsonArray{video, videoType}},
                       {"TPL-GLOBAL-LOBBY", QJsonArray()}};
}
