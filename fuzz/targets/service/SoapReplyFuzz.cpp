// Replies of the hosting service: the SOAP envelope, its fault, and the conversions
// with which every operation reads the values of its return element.
#include "FuzzSupport.h"
#include "ProcessWait.h"
#include "ServiceFailure.h"
#include "SoapReply.h"

using hvsc::SoapReply;

namespace {

// Every reader on one element, as the operations use them on their fields.
void readElement(const pugi::xml_node& element)
{
    const auto attempt = [](auto read) {
        try {
            read();
        } catch (const hvsc::ServiceFailure&) {
        }
    };
    attempt([&] { SoapReply::isNil(element); });
    attempt([&] { ProcessMessage::parse(SoapReply::toText(element)); });
    attempt([&] { SoapReply::toBoolean(element); });
    attempt([&] { SoapReply::toInt(element); });
    attempt([&] { SoapReply::toShort(element); });
    attempt([&] { SoapReply::toDouble(element); });
    attempt([&] { SoapReply::toLocalDateTime(element); });
    attempt([&] { SoapReply::namespaceOf(element); });
    attempt([&] { SoapReply::child(element, "guid"); });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const SoapReply reply = SoapReply::parse(fuzz::bytes(data, size));
        if (reply.isFault()) {
            const hvsc::SoapFault fault = reply.fault();
            fault.text(hvsc::SoapFault::Form::Long);
            return 0;
        }
        const pugi::xml_node returned = reply.returnElement();
        readElement(returned);
        // The list readers go over the items of the return element and their fields.
        int budget = 2000;
        for (pugi::xml_node item : returned.children()) {
            if (item.type() != pugi::node_element)
                continue;
            readElement(item);
            for (pugi::xml_node field : item.children())
                if (field.type() == pugi::node_element && --budget > 0)
                    readElement(field);
            if (--budget <= 0)
                break;
        }
    } catch (const hvsc::ServiceFailure&) {
        // A clear error is the answer to a reply that is not SOAP.
    }
    return 0;
}
