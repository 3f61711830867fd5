// The PARAM element of a transition, stored inside the MULTIMEDIA document.
// The first input byte picks the transition name; the rest is the element.
#include "FuzzSupport.h"
#include "MultimediaDocument.h"
#include "TransitionParam.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const QStringList names = MultimediaDocument::TransitionNames();
    const QString name = names.at(data[0] % names.size());
    const QString xml = fuzz::text(data + 1, size - 1);
    const TransitionParam param = TransitionParam::fromXml(name, xml);
    // The dialog applies the limits for some transition length and writes the result.
    const double lengths[] = {0.5, -3.7, 1e300, -1e300};
    for (double length : lengths)
        param.clamped(length).toXml();
    return 0;
}
