// The vCard reader over arbitrary bytes: unfolding, parameters, groups,
// quoted-printable, base64 and charsets.
#include "FuzzSupport.h"

#include "VCardImport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    startFuzzApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QStringList problems;
    const QList<ContactRecord> records = parseVCardContacts(fuzzBytes(data, size), &problems);
    (void)records;
    return 0;
}
