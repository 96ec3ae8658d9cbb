#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <tinyxml.h>

// Users of Toolbelt get cJSON and TinyXML through it, without naming them.
TEST(ToolbeltExports, JsonAndXmlReachUsers) {
    cJSON* root = cJSON_Parse(R"({"iYear":2015,"Message":{"name":"x"}})");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(cJSON_GetObjectItem(root, "iYear")->valueint, 2015);
    cJSON_Delete(root);

    TiXmlDocument doc;
    doc.Parse("<root><node id=\"7\">text</node></root>");
    ASSERT_FALSE(doc.Error());
    int id = 0;
    EXPECT_EQ(doc.RootElement()->FirstChildElement("node")->QueryIntAttribute("id", &id), TIXML_SUCCESS);
    EXPECT_EQ(id, 7);
}
