#include "TestSupport.h"
#include "app/TXLMain.h"
#include "ftp/FtpItem.h"
#include "ftp/InetControl.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

namespace {

constexpr qint64 kSecond = 1000000000LL;
const QString kRefusal = QStringLiteral("仍在执行上一个请求");

// A transfer control that records what it is handed and answers from a script.
class FakeControl : public InetControl {
public:
    using Behaviour = std::function<FtpError(FakeControl&)>;
    FakeControl(QStringList& log, const Behaviour& behaviour) : m_log(log), m_behaviour(behaviour) {}

    FtpError Execute(const QString& url, const QString& operation, const QStringList&) override {
        m_log << url + u'|' + operation;
        if (m_behaviour)
            return m_behaviour(*this);
        beginRequest();
        completeRequest(QString());
        return {};
    }

    QVariant GetChunk(int size, int dataType) override {
        if (onChunk)
            onChunk();
        return InetControl::GetChunk(size, dataType);
    }
    std::function<void()> onChunk;

    using InetControl::beginRequest;
    using InetControl::completeRequest;
    using InetControl::failRequest;
    using InetControl::postState;

private:
    QStringList& m_log;
    const Behaviour& m_behaviour;
};

FakeControl::Behaviour completes(const QString& data) {
    return [data](FakeControl& c) {
        c.beginRequest();
        c.completeRequest(data);
        return FtpError();
    };
}

FakeControl::Behaviour fails(int code, const QString& info) {
    return [code, info](FakeControl& c) {
        c.beginRequest();
        c.failRequest(code, info);
        return FtpError();
    };
}

FakeControl::Behaviour hangs() {
    return [](FakeControl& c) {
        c.beginRequest();
        return FtpError();
    };
}

FakeControl::Behaviour refuses() {
    return [](FakeControl&) { return FtpError{FtpErrors::kStillExecuting, kRefusal}; };
}

class Session : public ::testing::Test {
protected:
    FtpItem* newItem() {
        return new FtpItem([this] { return makeControl(); },
                           [this] {
                               clockNs += tick;
                               return clockNs;
                           });
    }
    InetControl* makeControl() {
        auto* control = new FakeControl(log, behaviour);
        controls << control;
        return control;
    }
    FakeControl* current() const { return static_cast<FakeControl*>(controls.last().data()); }

    void enableRecords(bool on) {
        TXLMain::RegisterSettings();
        TXLMain::settings().Item(TXLMain::kIsDebug)->Value(on);
        TXLMain::settings().Item(TXLMain::kDebugFilePath)->Value(recordPath);
    }
    QStringList recordLines() const {
        QStringDecoder gbk("GBK");
        return QString(gbk(TestSupport::readFile(recordPath))).split(QStringLiteral("\r\n"));
    }
    // The warnings logged while `run` runs.
    static QStringList warningsWhile(const std::function<void()>& run) {
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtWarningMsg)
                    warnings << text;
            });
        run();
        qInstallMessageHandler(previous);
        return warnings;
    }
    void TearDown() override { TXLMain::ReleaseSettings(); }

    QStringList log;
    FakeControl::Behaviour behaviour;
    QList<QPointer<InetControl>> controls;
    qint64 clockNs = 100 * kSecond;
    qint64 tick = 0;
    QTemporaryDir dir;
    QString recordPath = dir.filePath(QStringLiteral("TxlDebug.txt"));
    std::unique_ptr<FtpItem> owned{newItem()};
    FtpItem& ftp = *owned;
};

} // namespace

TEST_F(Session, ServerIsNormalisedToAnFtpUrl) {
    struct Case {
        const char* given;
        const char* stored;
        const char* url;
    };
    const Case cases[] = {
        {"ftp://127.0.0.1", "ftp://127.0.0.1", "ftp://127.0.0.1"},
        {"FTP://Host.Example/Books", "FTP://Host.Example/Books", "ftp://host.example/books"},
        {"127.0.0.1", "ftp://127.0.0.1", "ftp://127.0.0.1"},
        {"http://Files.Example/pub", "ftp://Files.Example/pub", "ftp://files.example/pub"},
        {"ftps://h", "ftps://h", "ftps://h"}, // an encrypted connection stays encrypted
        {"FTPS://H/Pub", "FTPS://H/Pub", "ftps://h/pub"},
        {"FtpES://H:2121", "FtpES://H:2121", "ftpes://h:2121"}, // and so does one asked for with AUTH TLS
        {"sftp://h", "ftp://h", "ftp://h"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ftp.Server(QString::fromLatin1(c.given)).failed());
        EXPECT_EQ(ftp.Server(), QString::fromLatin1(c.stored)) << c.given;
        EXPECT_EQ(ftp.requestUrl(), QString::fromLatin1(c.url)) << c.given;
    }
}

TEST_F(Session, CredentialsEnterTheUrlInAnyOrderOfSetting) {
    using Setter = std::function<void(FtpItem&)>;
    std::array<std::pair<int, Setter>, 3> setters{{
        {0, [](FtpItem& f) { f.Server(QStringLiteral("ftp://HOST.Example")); }},
        {1, [](FtpItem& f) { f.UserName(QStringLiteral("Clerk")); }},
        {2, [](FtpItem& f) { f.Password(QStringLiteral("Se:cr@t")); }},
    }};
    auto byIndex = [](const auto& a, const auto& b) { return a.first < b.first; };
    do {
        std::unique_ptr<FtpItem> item(newItem());
        for (const auto& [index, set] : setters)
            set(*item);
        EXPECT_EQ(item->requestUrl(), QStringLiteral("ftp://Clerk:Se:cr@t@host.example"));
    } while (std::next_permutation(setters.begin(), setters.end(), byIndex));

    ftp.Server(QStringLiteral("ftp://host"));
    ftp.Password(QStringLiteral("alone"));
    EXPECT_EQ(ftp.requestUrl(), QStringLiteral("ftp://host"));

    ftp.UserName(QStringLiteral("u"));
    ftp.ReNew();
    EXPECT_TRUE(ftp.UserName().isEmpty());
    EXPECT_EQ(ftp.requestUrl(), QStringLiteral("ftp://u:alone@host"));
    ftp.Password(QStringLiteral("again"));
    EXPECT_EQ(ftp.requestUrl(), QStringLiteral("ftp://host"));
}

TEST_F(Session, OperationTextsReachTheControlExactly) {
    ftp.Server(QStringLiteral("ftp://Srv"));
    ftp.SIZE(QStringLiteral("a b.txt"));
    ftp.RmDir(QStringLiteral("old"));
    ftp.RENAME(QStringLiteral("x"), QString());
    ftp.QUIT();
    ftp.PWD();
    ftp.PUT_FILE(QStringLiteral("/tmp/my file"), QStringLiteral("up.txt"));
    ftp.MkDir(QStringLiteral("new"));
    ftp.GET_FILE(QStringLiteral("/PublicTel.txt"), QStringLiteral("/tmp/Public Tel.tmp"));
    ftp.DIR_FILES(QString());
    ftp.DELETE(QStringLiteral("gone.txt"));
    ftp.CLOSE_FTP();
    ftp.CDUP();
    ftp.CD(QStringLiteral("sub"));
    const QString u = QStringLiteral("ftp://srv|");
    EXPECT_EQ(log,
              QStringList({u + "SIZE a b.txt", u + "RMDIR old", u + "RENAME x ", u + "QUIT", u + "PWD",
                           u + "PUT /tmp/my file up.txt", u + "MKDIR new", u + "GET /PublicTel.txt /tmp/Public Tel.tmp",
                           u + "LS ", u + "DELETE gone.txt", u + "CLOSE", u + "CDUP", u + "CD sub"}));
}

TEST_F(Session, OutcomesOfMutatingAndQueryCommands) {
    struct Row {
        const char* name;
        FakeControl::Behaviour behaviour;
        int optStatus;
        QString getText, sizeText;
        int getStatus, sizeStatus;
    };
    const Row rows[] = {
        {"completed", completes(QStringLiteral("42")), 0, "GET_FILE...OKOK", "SIZE...OK", FtpItem::Idle,
         FtpItem::Completed},
        {"control error", fails(550, QStringLiteral("550 No such file.")), 550, "GET_FILE...550 No such file.OK",
         "SIZE...550 No such file.", FtpItem::Idle, FtpItem::Failed},
        {"error without reply", fails(0, QStringLiteral("Couldn't connect")), -1, "GET_FILE...Couldn't connectOK",
         "SIZE...Couldn't connect", FtpItem::Idle, FtpItem::Failed},
        {"refused", refuses(), FtpErrors::kStillExecuting, "GET_FILE..." + kRefusal, "SIZE..." + kRefusal,
         FtpItem::Failed, FtpItem::Failed},
        {"timed out", hangs(), 0, "GET_FILE...OK", "SIZE...", FtpItem::Idle, FtpItem::TimedOut},
    };
    ftp.RequestTimeout(1);
    tick = kSecond / 5;
    for (const Row& row : rows) {
        behaviour = row.behaviour;
        ftp.GET_FILE(QStringLiteral("/f"), QStringLiteral("/tmp/f"));
        EXPECT_EQ(ftp.OptStatus(), row.optStatus) << row.name;
        EXPECT_EQ(ftp.OptString(), row.getText) << row.name;
        EXPECT_EQ(ftp.Status(), row.getStatus) << row.name;
        ftp.SIZE(QStringLiteral("f"));
        EXPECT_EQ(ftp.OptStatus(), row.optStatus) << row.name;
        EXPECT_EQ(ftp.OptString(), row.sizeText) << row.name;
        EXPECT_EQ(ftp.Status(), row.sizeStatus) << row.name;
        EXPECT_EQ(ftp.ResponseString(), row.optStatus == 0 && row.sizeStatus == 2 ? "42" : "") << row.name;
    }
    // Each time-out replaced the control and cancelled the abandoned one.
    EXPECT_EQ(controls.size(), 3);
    EXPECT_EQ(ftp.RequestTimeout(), 1);
}

TEST_F(Session, TimeOutIsStrictlyLongerThanRequestTimeout) {
    ftp.RequestTimeout(1);
    for (const qint64 late : {qint64(0), qint64(1)}) {
        const qint64 start = clockNs;
        behaviour = [&, start, late](FakeControl& c) {
            c.beginRequest();
            QTimer::singleShot(0, &c, [&c, this, start, late] {
                clockNs = start + kSecond + late;
                c.postState(InetControl::icReceivingResponse);
                c.completeRequest(QStringLiteral("7"));
            });
            return FtpError();
        };
        ftp.SIZE(QStringLiteral("f"));
        EXPECT_EQ(ftp.Status(), late ? FtpItem::TimedOut : FtpItem::Completed) << late;
    }

    // Any state other than 11 and 12 checks the time-out, even after completion.
    behaviour = completes(QString());
    ftp.SIZE(QStringLiteral("f"));
    ASSERT_EQ(ftp.Status(), FtpItem::Completed);
    clockNs += 2 * kSecond;
    current()->beginRequest();
    current()->postState(InetControl::icConnected);
    QCoreApplication::processEvents();
    EXPECT_EQ(ftp.Status(), FtpItem::TimedOut);
}

TEST_F(Session, ResultsOfOneCommandDoNotLeakIntoTheNext) {
    behaviour = [this](FakeControl& c) {
        c.beginRequest();
        clockNs += 25 * kSecond / 10;
        c.completeRequest(QStringLiteral("first"));
        return FtpError();
    };
    ftp.SIZE(QStringLiteral("f"));
    EXPECT_EQ(ftp.UseTime(), 25000);
    EXPECT_EQ(FtpItem::formatUseTime(ftp.UseTime()), QStringLiteral("2.5"));

    behaviour = completes(QString());
    ftp.PWD();
    EXPECT_EQ(ftp.OptString(), QStringLiteral("PWD...OK"));
    EXPECT_TRUE(ftp.ResponseString().isEmpty());

    behaviour = fails(550, QStringLiteral("550 no"));
    ftp.GET_FILE(QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_EQ(ftp.UseTime(), 0); // from the completed PWD, which took no time
}

TEST_F(Session, LongResponsesArriveWhole) {
    QString data;
    for (int i = 0; i < 700; ++i)
        data += QStringLiteral("张三\t😀%1\r\n").arg(i);
    behaviour = completes(data);
    ftp.DIR_FILES(QStringLiteral("/"));
    EXPECT_EQ(ftp.ResponseString(), data);
}

TEST(UseTimeText, HasAtMostFourDecimalsAndNoTrailingZeros) {
    EXPECT_EQ(FtpItem::formatUseTime(25000), QStringLiteral("2.5"));
    EXPECT_EQ(FtpItem::formatUseTime(781), QStringLiteral("0.0781"));
    EXPECT_EQ(FtpItem::formatUseTime(30000), QStringLiteral("3"));
    EXPECT_EQ(FtpItem::formatUseTime(0), QStringLiteral("0"));
    EXPECT_EQ(FtpItem::formatUseTime(123456), QStringLiteral("12.3456"));
    EXPECT_EQ(FtpItem::formatUseTime(-5), QStringLiteral("-0.0005"));
}

TEST_F(Session, ErrorRecordsAreAppendedWithTagsAndStepNumbers) {
    enableRecords(true);
    TestSupport::writeFile(recordPath, QByteArray("earlier\r\n"));
    behaviour = refuses();
    ftp.GET_FILE(QStringLiteral("/PublicTel.txt"), QStringLiteral("/tmp/x"));
    ftp.CD(QStringLiteral("sub"));
    behaviour = fails(550, QStringLiteral("550 找不到文件"));
    ftp.SIZE(QStringLiteral("f"));
    behaviour = fails(0, QStringLiteral("timeout"));
    ftp.PWD();

    QStringList lines = recordLines();
    const QRegularExpression time(QStringLiteral("^<ErrTime>\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$"));
    for (QString& line : lines) {
        if (time.match(line).hasMatch())
            line = QStringLiteral("<ErrTime>");
    }
    EXPECT_EQ(lines, QStringList({"earlier",
                                  "<ErrOcc>",
                                  "<ErrTime>",
                                  "<ErrSub>FtpItem.GET_FILE",
                                  "<ErrLineNum>13",
                                  "<ErrNum>35764",
                                  "<ErrDesc>GET_FILE..." + kRefusal,
                                  "</ErrOcc>",
                                  "<ErrOcc>",
                                  "<ErrTime>",
                                  "<ErrSub>FtpItem.CD",
                                  "<ErrLineNum>14",
                                  "<ErrNum>35764",
                                  "<ErrDesc>CD..." + kRefusal,
                                  "</ErrOcc>",
                                  "<ErrOcc>",
                                  "<ErrTime>",
                                  "<ErrSub>FtpItem.moInet_StateChanged",
                                  "<ErrNum>550",
                                  "<ErrDesc>SIZE...550 找不到文件",
                                  "</ErrOcc>",
                                  "<ErrOcc>",
                                  "<ErrTime>",
                                  "<ErrSub>FtpItem.moInet_StateChanged",
                                  "<ErrNum>-1",
                                  "<ErrDesc>PWD...timeout",
                                  "</ErrOcc>",
                                  ""}));
    EXPECT_TRUE(TestSupport::readFile(recordPath).contains(TestSupport::gbk(QStringLiteral("找不到文件"))));
}

TEST_F(Session, WithDebuggingOffNoFileIsTouchedAndTheOutcomeIsTheSame) {
    auto run = [this](FtpItem& item) {
        behaviour = refuses();
        item.GET_FILE(QStringLiteral("a"), QStringLiteral("b"));
        behaviour = fails(530, QStringLiteral("530 no"));
        item.SIZE(QStringLiteral("a"));
        return std::make_tuple(item.OptStatus(), item.OptString(), item.Status());
    };
    const auto withoutSettings = run(ftp);
    enableRecords(false);
    std::unique_ptr<FtpItem> off(newItem());
    const auto withOff = run(*off);
    EXPECT_FALSE(QFile::exists(recordPath));
    TXLMain::settings().Item(TXLMain::kIsDebug)->Value(true); // read at every call
    std::unique_ptr<FtpItem> on(newItem());
    EXPECT_EQ(run(*on), withOff);
    EXPECT_EQ(withoutSettings, withOff);
    EXPECT_TRUE(QFile::exists(recordPath));
}

TEST_F(Session, UnwritableRecordFileCostsOnlyTheRecord) {
    enableRecords(true);
    TestSupport::writeFile(dir.filePath(QStringLiteral("plain")), QByteArray("x"));
    TXLMain::settings().Item(TXLMain::kDebugFilePath)->Value(dir.filePath(QStringLiteral("plain/TxlDebug.txt")));
    behaviour = refuses();
    const QStringList warnings = warningsWhile([this] { ftp.GET_FILE(QStringLiteral("a"), QStringLiteral("b")); });
    EXPECT_EQ(ftp.Status(), FtpItem::Failed);
    EXPECT_EQ(ftp.OptStatus(), FtpErrors::kStillExecuting);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_FALSE(warnings.first().contains(u'\n'));
}

TEST_F(Session, PasswordNeverReachesTheRecordFile) {
    enableRecords(true);
    const QString password = QStringLiteral("S3cr:t@pw");
    ftp.Server(QStringLiteral("ftp://host"));
    ftp.UserName(QStringLiteral("clerk"));
    ftp.Password(password);
    ASSERT_TRUE(ftp.requestUrl().contains(password));
    behaviour = fails(530, QStringLiteral("530 login failed for ") + ftp.requestUrl());
    ftp.GET_FILE(QStringLiteral("a"), QStringLiteral("b"));
    ftp.ReNew(); // the URL keeps the password, the fresh control does not know it
    behaviour = [this](FakeControl&) { return FtpError{1, QStringLiteral("bad ") + ftp.requestUrl()}; };
    ftp.PWD();
    const QByteArray written = TestSupport::readFile(recordPath);
    EXPECT_EQ(written.count("<ErrOcc>"), 2);
    EXPECT_FALSE(written.contains(password.toUtf8()));
}

TEST_F(Session, DestroyingTheSessionWhileACommandWaitsEndsTheWait) {
    behaviour = hangs();
    QPointer<FtpItem> item(owned.release());
    QTimer::singleShot(30, [&] { delete item.data(); });
    item->GET_FILE(QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_TRUE(item.isNull());

    // The same in the middle of handing over a long response.
    item = newItem();
    QTimer killer;
    killer.setSingleShot(true);
    QObject::connect(&killer, &QTimer::timeout, [&] { delete item.data(); });
    behaviour = [&](FakeControl& c) {
        c.beginRequest();
        c.completeRequest(QString(5000, u'x'));
        c.onChunk = [&] { killer.start(0); };
        return FtpError();
    };
    item->DIR_FILES(QString());
    EXPECT_TRUE(item.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(std::all_of(controls.begin(), controls.end(), [](const auto& c) { return c.isNull(); }));
}

TEST_F(Session, ReNewDropsTheOldControlAndItsEvents) {
    behaviour = hangs();
    QPointer<InetControl> old = controls.last();
    QTimer::singleShot(20, [&] {
        // Its completion is already queued when the control is dropped.
        static_cast<FakeControl*>(old.data())->completeRequest(QStringLiteral("late"));
        ftp.ReNew();
    });
    ftp.SIZE(QStringLiteral("f"));
    EXPECT_EQ(ftp.Status(), FtpItem::Idle); // set by ReNew; the wait then ended
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ftp.Status(), FtpItem::Idle);
    EXPECT_TRUE(ftp.ResponseString().isEmpty());
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(ftp.RequestTimeout(), 60); // carried into the fresh control
}

TEST_F(Session, PasswordIsHiddenOnlyWhereItStandsAsOne) {
    enableRecords(true);
    ftp.Server(QStringLiteral("ftp://host"));
    ftp.UserName(QStringLiteral("clerk"));
    for (const QString& password : {QStringLiteral("5"), QStringLiteral("E")}) {
        ftp.Password(password);
        behaviour = fails(550, QStringLiteral("550 No such file. (GET ") + ftp.requestUrl() + QStringLiteral(")"));
        ftp.GET_FILE(QStringLiteral("a"), QStringLiteral("b"));
        EXPECT_EQ(ftp.OptString(), QStringLiteral("GET_FILE...550 No such file. (GET ftp://clerk:******@host)OK"))
            << password.toStdString();
        EXPECT_EQ(ftp.LastFailure().serverReply, QStringLiteral("550 No such file. (GET ftp://clerk:******@host)"));
    }
    const QStringList lines = recordLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("<ErrSub>FtpItem.moInet_StateChanged")));
    EXPECT_EQ(lines.count(QStringLiteral("<ErrNum>550")), 2);
    EXPECT_EQ(lines.count(QStringLiteral("<ErrDesc>GET_FILE...550 No such file. (GET ftp://clerk:******@host)")), 2);
}

TEST_F(Session, ARecordThatCannotBeEncodedIsReportedLikeAnUnwritableFile) {
    enableRecords(true);
    behaviour = fails(550, QStringLiteral("550 😀 not in code page 936"));
    const QStringList warnings = warningsWhile([this] { ftp.SIZE(QStringLiteral("f")); });
    EXPECT_EQ(ftp.Status(), FtpItem::Failed);
    EXPECT_EQ(ftp.OptStatus(), 550);
    EXPECT_FALSE(QFile::exists(recordPath)); // nothing half-encoded
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("error record dropped")));
}
