#include "CsvLayouts.h"

namespace {

CsvLayout baseLayout()
{
    return {
        {"Name Prefix", "prefix"},
        {"First Name", "first_name"},
        {"Middle Name", "middle_name"},
        {"Last Name", "last_name"},
        {"Name Suffix", "suffix"},
        {"Nickname", "nickname"},
        {"File As", "display_name"},
        {"E-mail 1 - Label", "emails:0:type"},
        {"E-mail 1 - Value", "emails:0:email"},
        {"Phone 1 - Label", "phones:0:type"},
        {"Phone 1 - Value", "phones:0:phone"},
        {"Address 1 - Label", "addresses:0:type"},
        {"Address 1 - Country", "addresses:0:country"},
        {"Address 1 - Street", "addresses:0:street"},
        {"Address 1 - City", "addresses:0:city"},
        {"Address 1 - Region", "addresses:0:state"},
        {"Address 1 - Postal Code", "addresses:0:postal_code"},
        {"Organization Name", "organization"},
        {"Organization Title", "job_title"},
        {"Birthday", "birthday"},
        {"Notes", "notes"},
        {"Home Url", "home_url"},
    };
}

CsvLayout googleLayout()
{
    return {
        {"Name Prefix", "prefix"},
        {"First Name", "first_name"},
        {"Middle Name", "middle_name"},
        {"Last Name", "last_name"},
        {"Name Suffix", "suffix"},
        {"Phonetic First Name", ""},
        {"Phonetic Middle Name", ""},
        {"Phonetic Last Name", ""},
        {"Nickname", "nickname"},
        {"File As", "display_name"},
        {"E-mail 1 - Label", "emails:0:type"},
        {"E-mail 1 - Value", "emails:0:email"},
        {"E-mail 2 - Label", "emails:1:type"},
        {"E-mail 2 - Value", "emails:1:email"},
        {"Phone 1 - Label", "phones:0:type"},
        {"Phone 1 - Value", "phones:0:phone"},
        {"Phone 2 - Label", "phones:1:type"},
        {"Phone 2 - Value", "phones:1:phone"},
        {"Address 1 - Label", "addresses:0:type"},
        {"Address 1 - Country", "addresses:0:country"},
        {"Address 1 - Street", "addresses:0:street"},
        {"Address 1 - Extended Address", ""},
        {"Address 1 - City", "addresses:0:city"},
        {"Address 1 - Region", "addresses:0:state"},
        {"Address 1 - Postal Code", "addresses:0:postal_code"},
        {"Address 1 - PO Box", ""},
        {"Address 2 - Label", "addresses:1:type"},
        {"Address 2 - Country", "addresses:1:country"},
        {"Address 2 - Street", "addresses:1:street"},
        {"Address 2 - Extended Address", ""},
        {"Address 2 - City", "addresses:1:city"},
        {"Address 2 - Region", "addresses:1:state"},
        {"Address 2 - Postal Code", "addresses:1:postal_code"},
        {"Address 2 - PO Box", ""},
        {"Organization Name", "organization"},
        {"Organization Title", "job_title"},
        {"Organization Department", ""},
        {"Birthday", "birthday"},
        {"Event 1 - Label", ""},
        {"Event 1 - Value", ""},
        {"Relation 1 - Label", ""},
        {"Relation 1 - Value", ""},
        // The website pair appears twice; importers expect both, and only the
        // second carries the home page.
        {"Website 1 - Label", ""},
        {"Website 1 - Value", ""},
        {"Custom Field 1 - Label", ""},
        {"Custom Field 1 - Value", ""},
        {"Notes", "notes"},
        {"Labels", ""},
        {"Website 1 - Label", ""},
        {"Website 1 - Value", "home_url"},
    };
}

CsvLayout outlookLayout()
{
    return {
        {"First Name", "first_name"},
        {"Middle Name", "middle_name"},
        {"Last Name", "last_name"},
        {"Title", "prefix"},
        {"Suffix", "suffix"},
        {"Nickname", "nickname"},
        {"Given Yomi", ""},
        {"Surname Yomi", ""},
        {"E-mail Address", "emails:0:email"},
        {"E-mail 2 Address", "emails:1:email"},
        {"E-mail 3 Address", "emails:2:email"},
        {"Home Phone", "phones:0:phone"},
        {"Home Phone 2", ""},
        {"Business Phone", "phones:1:phone"},
        {"Business Phone 2", ""},
        {"Mobile Phone", "phones:2:phone"},
        {"Car Phone", ""},
        {"Other Phone", "phones:4:phone"},
        {"Primary Phone", "phones:3:phone"},
        {"Pager", ""},
        {"Business Fax", ""},
        {"Home Fax", ""},
        {"Other Fax", ""},
        {"Company Main Phone", ""},
        {"Callback", ""},
        {"Radio Phone", ""},
        {"Telex", ""},
        {"TTY/TDD Phone", ""},
        {"IMAddress", ""},
        {"Job Title", "job_title"},
        {"Department", ""},
        {"Company", "organization"},
        {"Office Location", ""},
        {"Manager's Name", ""},
        {"Assistant's Name", ""},
        {"Assistant's Phone", ""},
        {"Company Yomi", ""},
        {"Business Street", "addresses:0:street"},
        {"Business City", "addresses:0:city"},
        {"Business State", "addresses:0:state"},
        {"Business Postal Code", "addresses:0:postal_code"},
        {"Business Country/Region", "addresses:0:country"},
        {"Home Street", "addresses:1:street"},
        {"Home City", "addresses:1:city"},
        {"Home State", "addresses:1:state"},
        {"Home Postal Code", "addresses:1:postal_code"},
        {"Home Country/Region", "addresses:1:country"},
        {"Other Street", "addresses:2:street"},
        {"Other City", "addresses:2:city"},
        {"Other State", "addresses:2:state"},
        {"Other Postal Code", "addresses:2:postal_code"},
        {"Other Country/Region", "addresses:2:country"},
        {"Personal Web Page", "home_url"},
        {"Spouse", ""},
        {"Schools", ""},
        {"Hobby", ""},
        {"Location", ""},
        {"Web Page", ""},
        {"Birthday", "birthday"},
        {"Anniversary", ""},
        {"Notes", "notes"},
    };
}

CsvLayout shutterflyLayout()
{
    return {
        {"First Name", "first_name"},
        {"Last Name", "last_name"},
        {"Display / Household Name(Smith Family)", "display_name"},
        {"Address Line 1", "addresses:0:street"},
        {"Address Line 2", ""},
        {"City", "addresses:0:city"},
        {"State", "addresses:0:state"},
        {"Postal Code", "addresses:0:postal_code"},
        {"Country", "addresses:0:country"},
        {"Email", "emails:0:email"},
    };
}

CsvLayout yahooLayout()
{
    return {
        {"First Name", "first_name"},
        {"Middle Name", "middle_name"},
        {"Last Name", "last_name"},
        {"Company", "organization"},
        {"Job Title", "job_title"},
        {"Email", "emails:0:email"},
        {"Home Email", "emails:1:email"},
        {"Work Email", "emails:2:email"},
        {"Phone", "phones:0:phone"},
        {"Home", "phones:1:phone"},
        {"Work", "phones:2:phone"},
        {"Pager", "phones:3:phone"},
        {"Fax", "phones:4:phone"},
        {"Mobile", "phones:5:phone"},
        {"Other", "phones:6:phone"},
        {"Home Address", "addresses:0:street"},
        {"Home City", "addresses:0:city"},
        {"Home State", "addresses:0:state"},
        {"Home ZIP", "addresses:0:postal_code"},
        {"Home Country", "addresses:0:country"},
        {"Work Address", "addresses:1:street"},
        {"Work City", "addresses:1:city"},
        {"Work State", "addresses:1:state"},
        {"Work ZIP", "addresses:1:postal_code"},
        {"Work Country", "addresses:1:country"},
        {"Other Street", "addresses:2:street"},
        {"Other City", "addresses:2:city"},
        {"Other State", "addresses:2:state"},
        {"Zip Code", "addresses:2:postal_code"},
        {"Other Country", "addresses:2:country"},
        {"Birthday", "birthday"},
        {"Anniversary", ""},
        {"Notes", "notes"},
        {"website", "home_url"},
    };
}

CsvLayout appleLayout()
{
    return {
        {"First Name", "first_name"},
        {"Middle Name", "middle_name"},
        {"Last Name", "last_name"},
        {"Prefix", "prefix"},
        {"Suffix", "suffix"},
        {"Nickname", "nickname"},
        {"Company", "organization"},
        // No export row has this column, so it always comes out empty.
        {"Department", "department"},
        {"Job Title", "job_title"},
        {"Email 1", "emails:0:email"},
        {"Email 2", "emails:1:email"},
        {"Email 3", "emails:2:email"},
        {"Phone 1 - Type", "phones:0:type"},
        {"Phone 1 - Value", "phones:0:phone"},
        {"Phone 2 - Type", "phones:1:type"},
        {"Phone 2 - Value", "phones:1:phone"},
        {"Phone 3 - Type", "phones:2:type"},
        {"Phone 3 - Value", "phones:2:phone"},
        {"Address 1 - Type", "addresses:0:type"},
        {"Address 1 - Street", "addresses:0:street"},
        {"Address 1 - City", "addresses:0:city"},
        {"Address 1 - State", "addresses:0:state"},
        {"Address 1 - ZIP", "addresses:0:postal_code"},
        {"Address 1 - Country", "addresses:0:country"},
        {"Address 2 - Type", "addresses:1:type"},
        {"Address 2 - Street", "addresses:1:street"},
        {"Address 2 - City", "addresses:1:city"},
        {"Address 2 - State", "addresses:1:state"},
        {"Address 2 - ZIP", "addresses:1:postal_code"},
        {"Address 2 - Country", "addresses:1:country"},
        {"Birthday", "birthday"},
        {"Anniversary", ""},
        {"Notes", "notes"},
        {"Website 1 - Type", ""},
        {"Website 1 - Value", "home_url"},
    };
}

} // namespace

QMap<int, CsvLayout> makeCsvLayouts()
{
    QMap<int, CsvLayout> layouts;
    layouts.insert(LayoutBase, baseLayout());
    layouts.insert(LayoutGoogle, googleLayout());
    layouts.insert(LayoutOutlook, outlookLayout());
    layouts.insert(LayoutShutterfly, shutterflyLayout());
    layouts.insert(LayoutYahoo, yahooLayout());
    layouts.insert(LayoutApple, appleLayout());
    return layouts;
}
