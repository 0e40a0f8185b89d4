#include "FtpServer.h"
#include "ScriptedDialogs.h"
#include "TestSupport.h"
#include "app/TXLMain.h"
#include "ftp/FtpItem.h"
#include "ftp/FtpOperation.h"
#include "ftp/FtpProtocol.h"
#include "ftp/InetControl.h"
#include "ui/frmMain.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// Every file below `root` (names relative to it) with a digest of its bytes.
std::map<QString, QByteArray> snapshot(const QString& root) {
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(root).relativeFilePath(path)] = QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
    }
    return files;
}

} // namespace

// ftpes is no protocol of its own: it is ftp with TLS required.
TEST(TransferSecurity, OnlyFtpAndFtpsAreEverTried) {
    // A listener on the port the refused URLs name: any attempt would reach it.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(listener.serverPort());
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("fetched.txt"));
    writeFile(dir.filePath(QStringLiteral("secret.txt")), "local secret");

    InetControl control;
    int events = 0;
    QObject::connect(&control, &InetControl::StateChanged, [&](int) { ++events; });
    const QStringList refused = {
        QStringLiteral("http://%1/PublicTel.txt"),
        QStringLiteral("HTTPS://%1/PublicTel.txt"),
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("sftp://%1/PublicTel.txt"),
        QStringLiteral("scp://%1/PublicTel.txt"),
        QStringLiteral("gopher://%1/PublicTel.txt"),
        QStringLiteral("tftp://%1/PublicTel.txt"),
        QStringLiteral("dict://%1/d:x"),
        QStringLiteral("ldap://%1/o=x"),
        QStringLiteral("ftpx://%1/PublicTel.txt"),
        QStringLiteral(" ftp://%1/PublicTel.txt"),
        QStringLiteral("%1/PublicTel.txt"),
        QStringLiteral("ftpse://%1/PublicTel.txt"),
        QStringLiteral("sftpes://%1/PublicTel.txt"),
        QStringLiteral("//%1/PublicTel.txt"),
        QStringLiteral("ftp:%1/PublicTel.txt"),
    };
    for (const QString& pattern : refused) {
        const QString url = pattern.contains(QStringLiteral("%1")) ? pattern.arg(hostPort) : pattern;
        for (const QString& operation :
             {QStringLiteral("GET PublicTel.txt ") + local,
              QStringLiteral("PUT ") + dir.filePath("secret.txt") + QStringLiteral(" up.txt"), QStringLiteral("PWD")}) {
            const FtpError error = control.Execute(url, operation);
            EXPECT_TRUE(error.failed()) << url.toStdString() << " " << operation.toStdString();
            EXPECT_FALSE(control.StillExecuting()) << url.toStdString();
        }
    }
    TestSupport::drainEvents();
    EXPECT_EQ(events, 0);
    EXPECT_FALSE(listener.hasPendingConnections());
    EXPECT_FALSE(QFile::exists(local));
}

TEST(TransferSecurity, NoTextCanCarryASecondFtpCommand) {
    FtpServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    QDir(server.root()).mkdir(QStringLiteral("sub"));
    writeFile(server.path(QStringLiteral("victim.txt")), "still here");
    writeFile(server.path(QStringLiteral("sub/book.txt")), "book");
    QTemporaryDir dir;

    // Line breaks in the address (typed at the prompt, or percent-encoded in
    // it), in an operation's arguments, or with a verb that only upper-cases
    // to a known one: each refused before anything reaches the server.
    const QString base = server.url();
    const QStringList urls = {
        base + QStringLiteral("/sub\r\nDELE /victim.txt"),
        base + QStringLiteral("/sub%0D%0ADELE%20/victim.txt"),
        base + QStringLiteral("/sub%0ADELE%20/victim.txt"),
        base + QStringLiteral("/sub%00x"),
        QStringLiteral("ftp://x\r\nDELE /victim.txt:pw@") + base.mid(6),
        QStringLiteral("ftp://anonymous:x\r\nDELE /victim.txt@") + base.mid(6),
    };
    InetControl control;
    const auto refused = [&control](const QString& url, const QString& operation) {
        const FtpError error = control.Execute(url, operation);
        // Had it been handed on, let it run its course; one that never ends fails the case.
        EXPECT_TRUE(TestSupport::waitFor([&control] { return !control.StillExecuting(); }))
            << url.toStdString() << " " << operation.toStdString();
        return error.failed();
    };
    for (const QString& url : urls)
        EXPECT_TRUE(refused(url, QStringLiteral("PWD"))) << url.toStdString();
    for (const QString& operation :
         {QStringLiteral("DELETE x\r\nDELE /victim.txt"), QStringLiteral("SIZE x\nDELE /victim.txt"),
          QStringLiteral("CD sub\rDELE /victim.txt"), QStringLiteral("GET x\0DELE /victim.txt"),
          QStringLiteral("ſize victim.txt"), QStringLiteral("rmdır sub")}) {
        EXPECT_TRUE(refused(base, operation)) << operation.toStdString();
        EXPECT_FALSE(parseOperation(operation).valid()) << operation.toStdString();
    }
    EXPECT_EQ(parseOperation(QStringLiteral("size victim.txt")).verb, FtpOperation::Verb::Size);
    control.UserName(QStringLiteral("anonymous"));
    control.Password(QStringLiteral("x\r\nDELE /victim.txt"));
    EXPECT_TRUE(refused(base, QStringLiteral("PWD")));

    EXPECT_EQ(readFile(server.path(QStringLiteral("victim.txt"))), QByteArray("still here"));
    EXPECT_TRUE(QFileInfo(server.path(QStringLiteral("sub"))).isDir());
}

TEST(TransferSecurity, NothingTheServerSendsBecomesALocalPathOrACommand) {
    FtpServer::Options options;
    options.hostile = true;
    FtpServer server(options);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    QDir(server.root()).mkdir(QStringLiteral("sub"));
    writeFile(server.path(QStringLiteral("sub/book.txt")), "/etc/passwd\r\n../escape.txt\r\n");
    writeFile(server.path(QStringLiteral("book.txt")), "top");
    writeFile(server.path(QStringLiteral("victim.txt")), "still here");

    QTemporaryDir outer;
    const QString work = outer.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    writeFile(outer.filePath(QStringLiteral("neighbour.txt")), "untouched");
    const auto before = snapshot(outer.path());
    const QByteArray passwd = readFile(QStringLiteral("/etc/passwd"));

    FtpItem ftp;
    ftp.RequestTimeout(10);
    ASSERT_FALSE(ftp.Server(server.url()).failed());
    ftp.DIR_FILES(QString());
    EXPECT_TRUE(ftp.ResponseString().contains(QStringLiteral("../escape.txt"))); // only text in a property
    ftp.PWD();
    EXPECT_EQ(ftp.Status(), FtpItem::Completed);
    ftp.CD(QStringLiteral("sub"));
    // The reply names a folder outside the root with a bare CR in it; it is
    // not taken as the current directory, so the next command still works and
    // sends no "DELE".
    ftp.GET_FILE(QStringLiteral("book.txt"), work + QStringLiteral("/got.txt"));
    EXPECT_TRUE(ftp.LastCommandCompleted()) << ftp.OptString().toStdString();
    EXPECT_EQ(readFile(work + QStringLiteral("/got.txt")), QByteArray("/etc/passwd\r\n../escape.txt\r\n"));
    for (const QString& remote : {QStringLiteral("../escape.txt"), QStringLiteral("/etc/passwd"),
                                  QStringLiteral("../../../../../../etc/passwd")}) {
        ftp.GET_FILE(remote, work + QStringLiteral("/other.txt"));
        EXPECT_FALSE(ftp.LastCommandCompleted()) << remote.toStdString();
    }

    auto after = snapshot(outer.path());
    ASSERT_EQ(after.erase(QStringLiteral("work/got.txt")), 1u);
    EXPECT_EQ(after, before);
    EXPECT_EQ(readFile(QStringLiteral("/etc/passwd")), passwd);
    EXPECT_EQ(readFile(server.path(QStringLiteral("victim.txt"))), QByteArray("still here"));
}

namespace {

// Every form in which a password could land in a file.
QList<QByteArray> secretForms(const QString& password) {
    QStringEncoder gbk("GBK");
    return {password.toUtf8(), gbk(password), QUrl::toPercentEncoding(password),
            QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)};
}

// Names and contents of every file below `root` that hold the password.
QStringList filesHolding(const QString& root, const QString& password) {
    QStringList hits;
    const auto forms = secretForms(password);
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(password))
            hits << QStringLiteral("name: ") + path;
        if (!it.fileInfo().isFile())
            continue;
        const QByteArray bytes = readFile(path);
        for (const QByteArray& form : forms)
            if (bytes.contains(form))
                hits << QStringLiteral("content: ") + path;
    }
    return hits;
}

} // namespace

TEST(TransferSecurity, NoPasswordInAnyFileWrittenWithDebuggingOn) {
    const QString password = QStringLiteral("Pw密码:@s/3cr%");
    const QString typed = QStringLiteral("pw密码:@3cr%");
    FtpServer::Options options;
    options.anonymous = false;
    options.user = QStringLiteral("Clerk");
    options.password = password;
    auto server = std::make_unique<FtpServer>(options);
    QString error;
    ASSERT_TRUE(server->start(&error)) << error.toStdString();
    writeFile(server->path(QStringLiteral("PublicTel.txt")), QByteArray(200 * 1024, 'x'));

    QTemporaryDir dir;
    TXLMain::RegisterSettings();
    TXLMain::settings().Item(TXLMain::kIsDebug)->Value(true);
    TXLMain::settings().Item(TXLMain::kDebugFilePath)->Value(dir.filePath(QStringLiteral("TxlDebug.txt")));
    const QString local = dir.filePath(QStringLiteral("PublicTel.txt"));

    {
        FtpItem ftp;
        ftp.RequestTimeout(10);
        ftp.Server(server->url());
        ftp.UserName(QStringLiteral("Clerk"));
        ftp.Password(password);
        ftp.GET_FILE(QStringLiteral("PublicTel.txt"), local);
        EXPECT_TRUE(ftp.LastCommandCompleted()) << ftp.OptString().toStdString();
        ftp.GET_FILE(QStringLiteral("missing.txt"), local + QStringLiteral(".2"));
        ftp.SIZE(QStringLiteral("missing.txt"));
        ftp.CD(QStringLiteral("no such folder"));
        ftp.Password(password + QStringLiteral("-wrong"));
        ftp.PWD();
        EXPECT_EQ(ftp.OptStatus(), 530);
    }
    {
        // Credentials given in the address itself, as a user may type them (the
        // session lower-cases the whole address, so only lower-case ones work).
        FtpServer::Options lower = options;
        lower.user = QStringLiteral("clerk");
        lower.password = typed;
        server = std::make_unique<FtpServer>(lower);
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
        writeFile(server->path(QStringLiteral("PublicTel.txt")), QByteArray(200 * 1024, 'x'));
        FtpItem ftp;
        ftp.RequestTimeout(10);
        ftp.Server(QStringLiteral("ftp://clerk:") + typed + u'@' + server->url().mid(6));
        ftp.SIZE(QStringLiteral("PublicTel.txt"));
        EXPECT_EQ(ftp.ResponseString(), QStringLiteral("204800")) << ftp.OptString().toStdString();
        ftp.GET_FILE(QStringLiteral("missing.txt"), local + QStringLiteral(".3"));
        EXPECT_FALSE(ftp.LastCommandCompleted());
        server->kill();
        ftp.GET_FILE(QStringLiteral("PublicTel.txt"), local + QStringLiteral(".4"));
        EXPECT_FALSE(ftp.LastCommandCompleted());
    }
    TXLMain::ReleaseSettings();

    const QByteArray records = readFile(dir.filePath(QStringLiteral("TxlDebug.txt")));
    EXPECT_GE(records.count("<ErrOcc>"), 5);
    EXPECT_EQ(filesHolding(dir.path(), password), QStringList());
    EXPECT_EQ(filesHolding(dir.path(), typed), QStringList());
}

TEST(TransferSecurity, AfterATimeOutTheLoginStaysWholeAndNoPartOfThePasswordIsUsedAsAHost) {
    const QString password = QStringLiteral("p:@ss/w0rd");
    FtpServer::Options options;
    options.anonymous = false;
    options.user = QStringLiteral("Clerk");
    options.password = password;
    options.writeLimit = 16 * 1024;
    FtpServer server(options);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    writeFile(server.path(QStringLiteral("big.bin")), QByteArray(1024 * 1024, 'x'));
    QTemporaryDir dir;

    FtpItem ftp;
    ftp.Server(server.url());
    ftp.UserName(QStringLiteral("Clerk"));
    ftp.Password(password);
    ftp.RequestTimeout(1);
    ftp.GET_FILE(QStringLiteral("big.bin"), dir.filePath(QStringLiteral("big.bin")));
    ASSERT_FALSE(ftp.LastCommandCompleted()); // timed out: the session took a fresh control

    // The fresh control has no credentials of its own; those in the request
    // URL must still be taken whole, not split at the password's '/' and '@'.
    ftp.RequestTimeout(10);
    ftp.PWD();
    EXPECT_EQ(ftp.Status(), FtpItem::Completed) << ftp.OptString().toStdString();
    EXPECT_EQ(ftp.ResponseString(), QStringLiteral("/"));
}

TEST(TransferSecurity, DownloadsWithAPasswordInTheAddressLeaveItInNoFileTheyWrite) {
    const QString password = QStringLiteral("pw密码@3cr%");
    FtpServer::Options options;
    options.anonymous = false;
    options.user = QStringLiteral("clerk");
    options.password = password;
    FtpServer server(options);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    writeFile(server.path(QStringLiteral("PublicTel.txt")), TestSupport::gbk(QStringLiteral("新同事\txts\t2002\r\n")));

    QTemporaryDir store, dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store.path());
    writeFile(dir.filePath(QStringLiteral("PrivateTel.txt")), "self\ts\t1\r\n");
    writeFile(dir.filePath(QStringLiteral("PublicTel.txt")), "old\to\t2\r\n");
    {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pellinor"),
                    QStringLiteral("Mirodex"));
        s.setValue(TXLMain::kLocalTxlFile, dir.filePath(QStringLiteral("PrivateTel.txt")));
        s.setValue(TXLMain::kSrvTxlFile, dir.filePath(QStringLiteral("PublicTel.txt")));
        s.setValue(TXLMain::kLogFilePath, dir.filePath(QStringLiteral("txl.log")));
        s.setValue(TXLMain::kDebugFilePath, dir.filePath(QStringLiteral("TxlDebug.txt")));
        s.setValue(TXLMain::kIsDebug, true);
    }
    ScriptedDialogs dialogs;
    {
        frmMain window(dialogs);
        window.setDownloadTimeout(5);
        window.Form_Load();
        const QString address = QStringLiteral("ftp://clerk:") + password + u'@' + server.url().mid(6);
        const QString wrong = QStringLiteral("ftp://clerk:") + password + QStringLiteral("x@") + server.url().mid(6);
        for (const auto& [answer, file] :
             {std::pair{address, QStringLiteral("/PublicTel.txt")}, std::pair{address, QStringLiteral("/missing.txt")},
              std::pair{wrong, QStringLiteral("/PublicTel.txt")}}) {
            dialogs.answers = {answer, file};
            window.mnuFile_GetTxl_Click();
        }
        server.kill();
        dialogs.answers = {address, QStringLiteral("/PublicTel.txt")};
        window.mnuFile_GetTxl_Click();
    }
    ASSERT_EQ(dialogs.messages.size(), 4u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(QStringLiteral("操作成功")));
    EXPECT_EQ(TestSupport::readFile(dir.filePath(QStringLiteral("txl.log"))).count('\n'), 3);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("TxlDebug.txt"))));
    EXPECT_EQ(filesHolding(dir.path(), password), QStringList());
}

TEST(TransferSecurity, PasswordsAreHiddenInUrlsAndLoginsOnly) {
    const QStringList known = {QStringLiteral("p:@ss/w0rd"), QStringLiteral("5")};
    const std::pair<const char*, const char*> cases[] = {
        {"530 Login incorrect for ftp://clerk:p:@ss/w0rd@host/books",
         "530 Login incorrect for ftp://clerk:******@host/books"},
        {"ftps://u:typed-here@h:21 and ftp://h/a@b", "ftps://u:******@h:21 and ftp://h/a@b"},
        {"> PASS 5\r\n< 550 File 5 not found", "> PASS ******\r\n< 550 File 5 not found"},
        {"GET_FILE...550 p:@ss/w0rd is no URL", "GET_FILE...550 p:@ss/w0rd is no URL"},
    };
    for (const auto& [text, hidden] : cases)
        EXPECT_EQ(hidePasswords(QString::fromUtf8(text), known), QString::fromUtf8(hidden)) << text;
}
