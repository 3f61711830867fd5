#pragma once

#include <QString>

#include <pugixml.hpp>

// The transitions that the multimedia layout offers by display name, as
// filter calls of the script renderer.
namespace TransitionFilters {

// The filter for a display name: "TransWipe" for "Wipe", "None" for "None",
// "Dissolve" for "Dissolve" and for any name not offered (matched exactly).
QString GetTransitionFilter(const QString& transName);

// The arguments after the overlap, each led by a comma: ",\"left\"" for a
// Wipe whose PARAM element says dir='left'. `paramXML` is the transition's
// first PARAM element, or an empty node. Numbers are checked as numbers and
// flags as true or false (their defaults when they are not); texts are quoted.
QString GetTransitionParams(const QString& transName, const pugi::xml_node& paramXML);

} // namespace TransitionFilters
