// The CSV contacts reader over arbitrary bytes: encoding guess, separator
// detection, quoting, header matching and the field converters.
#include "FuzzSupport.h"

#include "CsvImport.h"
#include "CsvLayouts.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    startFuzzApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QMap<int, CsvLayout> layouts = makeCsvLayouts();
    QStringList problems;
    const QList<ContactRecord> records = parseCsvContacts(fuzzBytes(data, size), layouts, &problems);
    (void)records;
    return 0;
}
