// SPDX-License-Identifier: MIT
#include "port/gpio/gpiooutput.h"
#include "port/gpio/testing/recordinggpio.h"

#include <QtTest>

namespace {

using Reason = OutputError::Reason;

// Two chips as a small board has them: eight named lines, and a three-line expander.
RecordedGpio TwoChips() {
  RecordedGpio gpio;
  gpio.chips.push_back(RecordedGpio::MakeChip(0, "pinctrl-bcm2711", 10));
  for (unsigned line = 0; line < 10; ++line)
    gpio.chips[0].info.lines[line].name = "GPIO" + std::to_string(line);
  gpio.chips.push_back(RecordedGpio::MakeChip(1, "INT34C5:00", 3));
  return gpio;
}

std::vector<int> Bits(unsigned byte, unsigned count) {
  std::vector<int> bits;
  for (unsigned line = 0; line < count; ++line)
    bits.push_back((byte >> line) & 1);
  return bits;
}

} // namespace

Q_DECLARE_METATYPE(Reason)

class tst_GpioOutput : public QObject {
  Q_OBJECT

private slots:
  void everyByteIsOneCallOnAllLines() {
    RecordedGpio gpio = TwoChips();
    RecordingGpioTransport transport(gpio);
    const auto output = OpenGpioOutput("gpio:gpiochip0", transport);
    QCOMPARE(gpio.requests.size(), 1u);
    QCOMPARE(gpio.requests[0].first, (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(gpio.requests[0].second, std::string("bairo"));
    for (unsigned byte = 0; byte < 256; ++byte) {
      output->WriteData(static_cast<std::uint8_t>(byte));
      output->WriteDataFromSignal(static_cast<std::uint8_t>(byte));
    }
    QCOMPARE(gpio.writes.size(), 256u);
    QCOMPARE(gpio.signalWrites.size(), 256u);
    for (unsigned byte = 0; byte < 256; ++byte) {
      QCOMPARE(gpio.writes[byte], Bits(byte, 8));
      const std::vector<int> fromSignal(gpio.signalWrites[byte].begin(), gpio.signalWrites[byte].end());
      QCOMPARE(fromSignal, Bits(byte, 8));
    }
  }

  // Lines whose request descriptor was not found still get the signal's 0, through the
  // ordinary call: the run's thread comes to it only outside a write of the lines.
  void withoutTheSignalPathTheZeroTakesTheOrdinaryCall() {
    RecordedGpio gpio = TwoChips();
    gpio.noSignalPath = true;
    RecordingGpioTransport transport(gpio);
    const auto output = OpenGpioOutput("gpio:gpiochip0", transport);
    QVERIFY(!output->Facts().writesFromSignal);
    output->WriteData(0xA5);
    output->WriteDataFromSignal(0);
    QCOMPARE(gpio.writes.size(), 2u);
    QCOMPARE(gpio.writes.back(), Bits(0, 8));
  }

  void opensTheChosenLines_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("device");
    QTest::addColumn<std::vector<unsigned>>("offsets");
    QTest::addColumn<unsigned>("byte");
    QTest::addColumn<std::vector<int>>("values");
    QTest::newRow("device path") << "gpio:/dev/gpiochip0"
                                 << "/dev/gpiochip0" << std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7} << 0x81u
                                 << std::vector<int>{1, 0, 0, 0, 0, 0, 0, 1};
    QTest::newRow("label") << "gpio:pinctrl-bcm2711"
                           << "/dev/gpiochip0" << std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7} << 0x02u
                           << std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0};
    QTest::newRow("offsets, D0 first")
        << "gpio:gpiochip0:9,4,2"
        << "/dev/gpiochip0" << std::vector<unsigned>{9, 4, 2} << 0x06u << std::vector<int>{0, 1, 1};
    QTest::newRow("line names") << "gpio:gpiochip0:GPIO8,GPIO3"
                                << "/dev/gpiochip0" << std::vector<unsigned>{8, 3} << 0xFDu
                                << std::vector<int>{1, 0};
    QTest::newRow("fewer lines take the low bits")
        << "gpio:gpiochip1"
        << "/dev/gpiochip1" << std::vector<unsigned>{0, 1, 2} << 0xFAu << std::vector<int>{0, 1, 0};
    QTest::newRow("label with a colon")
        << "gpio:INT34C5:00"
        << "/dev/gpiochip1" << std::vector<unsigned>{0, 1, 2} << 0x01u << std::vector<int>{1, 0, 0};
    QTest::newRow("label with a colon and lines")
        << "gpio:INT34C5:00:2"
        << "/dev/gpiochip1" << std::vector<unsigned>{2} << 0x01u << std::vector<int>{1};
  }
  void opensTheChosenLines() {
    QFETCH(QString, setting);
    QFETCH(QString, device);
    QFETCH(std::vector<unsigned>, offsets);
    QFETCH(unsigned, byte);
    QFETCH(std::vector<int>, values);
    RecordedGpio gpio = TwoChips();
    RecordingGpioTransport transport(gpio);
    const auto output = OpenGpioOutput(setting.toStdString(), transport);
    QCOMPARE(gpio.requests.size(), 1u);
    QCOMPARE(gpio.requests[0].first, offsets);
    output->WriteData(static_cast<std::uint8_t>(byte));
    QCOMPARE(gpio.writes, std::vector<std::vector<int>>{values});

    const OutputFacts facts = output->Facts();
    QCOMPARE(facts.kind, &GpioOutputKind());
    QCOMPARE(QString::fromStdString(facts.device), device);
    QCOMPARE(facts.identity, gpio.chips[static_cast<std::size_t>(device.back().digitValue())].info.label);
    QCOMPARE(facts.outputs, static_cast<unsigned>(offsets.size()));
    QVERIFY(facts.keptAtExit == KeptAtExit::DriverDefault);
    QVERIFY(facts.writesFromSignal);
  }

  void linesGoBackWithTheOutput() {
    RecordedGpio gpio = TwoChips();
    RecordingGpioTransport transport(gpio);
    auto output = OpenGpioOutput("gpio:gpiochip1", transport);
    QCOMPARE(gpio.released, 0u);
    output.reset();
    QCOMPARE(gpio.released, 1u);
    QVERIFY(!gpio.chips[1].info.lines[0].used);
  }

  void parsesSettings_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("chip alone") << "gpio:gpiochip0" << true << "gpiochip0" << QStringList{};
    QTest::newRow("device path") << "gpio:/dev/gpiochip2" << true << "/dev/gpiochip2" << QStringList{};
    QTest::newRow("one line") << "gpio:gpiochip0:17" << true << "gpiochip0" << QStringList{"17"};
    QTest::newRow("eight lines") << "gpio:c:0,1,2,3,4,5,6,7" << true << "c"
                                 << QStringList{"0", "1", "2", "3", "4", "5", "6", "7"};
    QTest::newRow("names") << "gpio:pinctrl:GPIO17,LED" << true << "pinctrl" << QStringList{"GPIO17", "LED"};
    QTest::newRow("colon in label") << "gpio:INT34C5:00:1,2" << true << "INT34C5:00" << QStringList{"1", "2"};
    QTest::newRow("nine lines") << "gpio:c:0,1,2,3,4,5,6,7,8" << false << "" << QStringList{};
    QTest::newRow("line twice") << "gpio:c:3,3" << false << "" << QStringList{};
    QTest::newRow("empty line") << "gpio:c:1,,2" << false << "" << QStringList{};
    QTest::newRow("trailing comma") << "gpio:c:1," << false << "" << QStringList{};
    QTest::newRow("empty list") << "gpio:c:" << false << "" << QStringList{};
    QTest::newRow("no chip") << "gpio:" << false << "" << QStringList{};
    QTest::newRow("no chip before lines") << "gpio::1" << false << "" << QStringList{};
    QTest::newRow("scheme alone") << "gpio" << false << "" << QStringList{};
    QTest::newRow("other scheme") << "hidrelay" << false << "" << QStringList{};
    QTest::newRow("upper case") << "GPIO:gpiochip0" << false << "" << QStringList{};
  }
  void parsesSettings() {
    QFETCH(QString, setting);
    QFETCH(bool, parses);
    QFETCH(QString, chip);
    QFETCH(QStringList, lines);
    const auto parsed = ParseGpioSetting(setting.toStdString());
    QCOMPARE(parsed.has_value(), parses);
    QCOMPARE(GpioOutputKind().Parses(setting.toStdString()), parses);
    if (!parsed)
      return;
    QCOMPARE(QString::fromStdString(parsed->chip), chip);
    QStringList parsedLines;
    for (const std::string& line : parsed->lines)
      parsedLines << QString::fromStdString(line);
    QCOMPARE(parsedLines, lines);
  }

  void refusesWhatItCannotOpen_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<Reason>("reason");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("holder");
    QTest::newRow("held line") << "gpio:gpiochip0" << Reason::Busy << "/dev/gpiochip0"
                               << "sysfs-led";
    QTest::newRow("held line, unnamed holder") << "gpio:gpiochip0:5" << Reason::Busy << "/dev/gpiochip0"
                                               << "";
    QTest::newRow("held line not chosen") << "gpio:gpiochip0:0,1" << Reason::Busy << ""
                                          << "";
    QTest::newRow("taken at the request") << "gpio:gpiochip1" << Reason::Busy << "/dev/gpiochip1"
                                          << "";
    QTest::newRow("refused chip") << "gpio:/dev/gpiochip1" << Reason::Refused << "/dev/gpiochip1"
                                  << "";
    QTest::newRow("refused chip behind a label") << "gpio:INT34C5:00" << Reason::Refused << "/dev/gpiochip1"
                                                 << "";
    QTest::newRow("no such chip") << "gpio:gpiochip7" << Reason::Absent << "/dev/gpiochip7"
                                  << "";
    QTest::newRow("no such label") << "gpio:gpio-expander" << Reason::Absent << "gpio-expander"
                                   << "";
    QTest::newRow("no such line name") << "gpio:gpiochip0:LED" << Reason::Absent << "/dev/gpiochip0:LED"
                                       << "";
    QTest::newRow("offset beyond the chip") << "gpio:gpiochip1:3" << Reason::Absent << "/dev/gpiochip1:3"
                                            << "";
    QTest::newRow("one line twice") << "gpio:gpiochip0:GPIO2,2" << Reason::Failed << "/dev/gpiochip0"
                                    << "";
    QTest::newRow("not a gpio setting") << "gpio:c:1,1" << Reason::Failed << "gpio:c:1,1"
                                        << "";
  }
  void refusesWhatItCannotOpen() {
    QFETCH(QString, setting);
    QFETCH(Reason, reason);
    QFETCH(QString, device);
    QFETCH(QString, holder);
    RecordedGpio gpio = TwoChips();
    gpio.chips[0].info.lines[5].used = true;
    gpio.chips[0].info.lines[2].used = true;
    gpio.chips[0].info.lines[2].consumer = "sysfs-led";
    if (QTest::currentDataTag() == QLatin1String("taken at the request"))
      gpio.requestError = EBUSY;
    if (QTest::currentDataTag() == QLatin1String("held line not chosen")) {
      // Lines 0 and 1 are free: this one opens.
      RecordingGpioTransport transport(gpio);
      QVERIFY(OpenGpioOutput(setting.toStdString(), transport) != nullptr);
      return;
    }
    if (reason == Reason::Refused)
      gpio.chips[1].openError = EACCES;
    RecordingGpioTransport transport(gpio);
    try {
      OpenGpioOutput(setting.toStdString(), transport);
      QFAIL("opened");
    } catch (const OutputError& error) {
      QCOMPARE(error.reason(), reason);
      QCOMPARE(QString::fromStdString(error.device()), device);
      QCOMPARE(QString::fromStdString(error.holder()), holder);
    }
    QVERIFY(gpio.writes.empty());
  }

  void removedChipEndsWrites() {
    RecordedGpio gpio = TwoChips();
    RecordingGpioTransport transport(gpio);
    const auto output = OpenGpioOutput("gpio:gpiochip1", transport);
    output->WriteData(1);
    gpio.gone = true;
    try {
      output->WriteData(2);
      QFAIL("written");
    } catch (const OutputError& error) {
      QCOMPARE(error.reason(), Reason::Gone);
      QCOMPARE(error.device(), std::string("/dev/gpiochip1"));
      QCOMPARE(error.code().value(), ENODEV);
    }
    // The final 0 of a signal finds the chip gone too, and says nothing.
    output->WriteDataFromSignal(0);
    QCOMPARE(gpio.writes.size(), 1u);
  }

  // A set the chip refuses while it stays (an expander's bus fault): the write fails as
  // the device's own failure, not as an unplugged chip, every time, and the first set
  // that works again puts the whole byte on the lines.
  void aSetFailingWhileTheChipStaysIsAFailure() {
    RecordedGpio gpio = TwoChips();
    RecordingGpioTransport transport(gpio);
    const auto output = OpenGpioOutput("gpio:gpiochip1", transport);
    output->WriteData(1);
    gpio.setError = EIO;
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        output->WriteData(2);
        QFAIL("written");
      } catch (const OutputError& error) {
        QCOMPARE(error.reason(), Reason::Failed);
        QCOMPARE(error.device(), std::string("/dev/gpiochip1"));
        QCOMPARE(error.code().value(), EIO);
      }
    }
    output->WriteDataFromSignal(0);
    gpio.setError = 0;
    output->WriteData(6);
    QCOMPARE(gpio.writes, (std::vector<std::vector<int>>{Bits(1, 3), Bits(6, 3)}));
    QVERIFY(gpio.signalWrites.empty());
  }

  void listsEveryChip() {
    RecordedGpio gpio = TwoChips();
    gpio.chips[0].info.lines[2] = {"GPIO2", "sysfs-led", true};
    gpio.chips[0].info.lines[9] = {"GPIO9", "spi0", true}; // beyond the byte's lines
    gpio.chips.push_back(RecordedGpio::MakeChip(2, "ftdi-cbus", 4));
    gpio.chips[2].openError = EACCES;
    RecordingGpioTransport transport(gpio);
    auto output = OpenGpioOutput("gpio:gpiochip1:1", transport);

    const std::vector<FoundOutput> found = ListGpioOutputs(transport);
    QCOMPARE(found.size(), 3u);
    QCOMPARE(found[0].setting, std::string("gpio:gpiochip0"));
    QCOMPARE(found[0].facts.device, std::string("/dev/gpiochip0"));
    QCOMPARE(found[0].facts.identity, std::string("pinctrl-bcm2711"));
    QCOMPARE(found[0].facts.outputs, 8u);
    QCOMPARE(found[0].lines, 10u);
    QVERIFY(found[0].facts.keptAtExit == KeptAtExit::DriverDefault);
    QCOMPARE(found[0].held, (std::vector<std::pair<unsigned, std::string>>{{2, "sysfs-led"}}));
    QVERIFY(found[0].mayOpen);

    QCOMPARE(found[1].setting, std::string("gpio:gpiochip1"));
    QCOMPARE(found[1].facts.outputs, 3u);
    QCOMPARE(found[1].lines, 3u);
    QCOMPARE(found[1].held, (std::vector<std::pair<unsigned, std::string>>{{1, "bairo"}}));

    QCOMPARE(found[2].setting, std::string("gpio:gpiochip2"));
    QCOMPARE(found[2].facts.device, std::string("/dev/gpiochip2"));
    QVERIFY(!found[2].mayOpen);
    QCOMPARE(found[2].refusal, EACCES);
    QVERIFY(gpio.requests.size() == 1 && gpio.writes.empty());
  }
};

QTEST_GUILESS_MAIN(tst_GpioOutput)
#include "tst_gpiooutput.moc"
