// Contacts imported from a CSV file, as the import window reads the file's text.
#include "FuzzSupport.h"
#include "HVImportContacts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContactList found;
    HVImportContacts::ReadContacts(fuzz::text(data, size), &found);
    return 0;
}
