// SPDX-License-Identifier: MIT
#include "jsontext/jsonwriter.h"

#include <QtTest>

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>

using Writing = std::function<void(JsonWriter&)>;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(Writing)

class tst_JsonWriter : public QObject {
  Q_OBJECT

private slots:
  void writesInOrder_data() {
    QTest::addColumn<Writing>("write");
    QTest::addColumn<std::string>("json");
    QTest::newRow("empty object") << Writing([](JsonWriter& json) { json.BeginObject().EndObject(); })
                                  << std::string("{}");
    QTest::newRow("empty array") << Writing([](JsonWriter& json) { json.BeginArray().EndArray(); })
                                 << std::string("[]");
    QTest::newRow("members separated, names quoted")
        << Writing([](JsonWriter& json) {
             json.BeginObject().Key("a").Number(1).Key("b").String("x").Key("c").Bool(false).Key("d").Null().EndObject();
           })
        << std::string("{\"a\": 1, \"b\": \"x\", \"c\": false, \"d\": null}");
    QTest::newRow("array of objects")
        << Writing([](JsonWriter& json) {
             json.BeginArray();
             for (int at = 0; at < 3; ++at)
               json.BeginObject().Key("n").Number(at).EndObject();
             json.EndArray();
           })
        << std::string("[{\"n\": 0}, {\"n\": 1}, {\"n\": 2}]");
    QTest::newRow("containers as members, then more")
        << Writing([](JsonWriter& json) {
             json.BeginObject().Key("list").BeginArray().Bool(true).EndArray();
             json.Key("empty").BeginArray().EndArray().Key("inner").BeginObject().Key("k").String("v").EndObject();
             json.Key("after").Number(2).EndObject();
           })
        << std::string("{\"list\": [true], \"empty\": [], \"inner\": {\"k\": \"v\"}, \"after\": 2}");
    QTest::newRow("strings escaped, names too")
        << Writing([](JsonWriter& json) { json.BeginObject().Key("a\"b").String("c\\d\n").EndObject(); })
        << std::string("{\"a\\\"b\": \"c\\\\d\\u000a\"}");
    QTest::newRow("bytes as numbers, not characters")
        << Writing([](JsonWriter& json) {
             json.BeginArray().Number(std::uint8_t{65}).Number(std::int8_t{-1}).EndArray();
           })
        << std::string("[65, -1]");
    QTest::newRow("widest wholes")
        << Writing([](JsonWriter& json) {
             json.BeginArray()
                 .Number(std::numeric_limits<std::int64_t>::min())
                 .Number(std::numeric_limits<std::uint64_t>::max())
                 .EndArray();
           })
        << std::string("[-9223372036854775808, 18446744073709551615]");
    QTest::newRow("decimals rounded to the digits asked")
        << Writing([](JsonWriter& json) { json.BeginArray().Number(1.23456, 3).Number(0.0, 3).Number(2.5, 0).EndArray(); })
        << std::string("[1.235, 0.000, 2]");
    QTest::newRow("raw JSON put in as it is, separated like any value")
        << Writing([](JsonWriter& json) {
             json.BeginObject().Key("ports").BeginArray().Raw("{\"x\": 1}").Raw("[]").EndArray().EndObject();
           })
        << std::string("{\"ports\": [{\"x\": 1}, []]}");
  }

  void writesInOrder() {
    QFETCH(Writing, write);
    QFETCH(std::string, json);
    std::ostringstream out;
    JsonWriter writer(out);
    write(writer);
    QCOMPARE(out.str(), json);
  }
};

QTEST_APPLESS_MAIN(tst_JsonWriter)
#include "tst_jsonwriter.moc"
