#include "support/TempDataFolder.h"
#include "xml/Document.h"
#include "xml/XmlError.h"

#include <gtest/gtest.h>

using testing_support::TempDataFolder;

TEST(Document, LoadXmlThenXmlGivesTheSameText)
{
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXml("<a x=\"1\"><b>t &amp; u</b></a>"));
    EXPECT_EQ(doc.Xml(), "<a x=\"1\"><b>t &amp; u</b></a>\n");
}
