// Replies of the asset upload pages: the stored file's identifier (managed page) and
// "address, size, timing" (unmanaged page), as the upload reads them.
#include "AssetUpload.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The transport hands the reply over trimmed, as text.
    const QString reply = fuzz::text(data, size).trimmed();
    QString reason;
    hvsc::Asset::storedFileId(reply, &reason);
    hvsc::Asset::UnmanagedReply read;
    hvsc::Asset::readUnmanagedReply(reply, &read, &reason);
    return 0;
}
