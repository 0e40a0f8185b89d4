// The public book read from a directory server: a real slapd started by the
// fixture, the command run as a user runs it.
#include "DownloadTest.h"
#include "LdapServer.h"
#include "TestSupport.h"
#include "app/TXLMain.h"
#include "ldap/LdapAddress.h"
#include "ldap/LdapReader.h"
#include "phonebook/ManApp.h"
#include "phonebook/ManItems.h"
#include "ui/ResultModel.h"
#include "ui/frmMain.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTcpServer>

#include <gtest/gtest.h>

using TestSupport::gbk;
using TestSupport::readFile;

namespace {

const QByteArray kOldBook = gbk(QStringLiteral("旧同事\tjts\t1001\r\n"));

class DirectoryDownload : public DownloadTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DownloadTest::SetUp());
        useBooks(gbk(QStringLiteral("自己\tzj\t1\r\n")), kOldBook);
        makeWindow().setDownloadTimeout(5);
        window->Form_Load();
    }

    static std::unique_ptr<LdapServer> serve(const QByteArray& people,
                                             const LdapServer::Options& options = LdapServer::Options()) {
        auto server = std::make_unique<LdapServer>(options);
        QString error;
        EXPECT_TRUE(server->start(people, &error)) << error.toStdString();
        return server;
    }
    static QString people(const QString& url) { return url + u'/' + QLatin1String(LdapServer::kPeople); }

    // The command run once more from a clean slate; the reason line of its failure box.
    QString reasonFor(const QString& address) {
        dialogs.messages.clear();
        QFile::remove(logFile);
        download(address);
        expectFailedAndUntouched(kOldBook);
        return dialogs.messages.empty() ? QString() : dialogs.messages[0].text.section(u'\n', 1);
    }
    bool succeeded() const {
        return dialogs.messages.size() == 1 && dialogs.messages[0].icon == Dialogs::Icon::Information &&
               dialogs.messages[0].text.startsWith(QStringLiteral("操作成功，使用时间："));
    }
    QStringList bookLines(const QStringDecoder::Encoding encoding = QStringDecoder::System) const {
        QByteArray bytes = readFile(localCopy);
        QString text;
        if (encoding == QStringDecoder::Utf8) {
            EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
            text = QString::fromUtf8(bytes.mid(3));
        } else {
            QStringDecoder decoder("GBK");
            text = decoder(bytes);
        }
        EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
        return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    int entries() const { return window->manApp()->ManItems()->Count(); }
};

} // namespace

TEST(LdapAddressText, TakesTheUrlApartAsDirectoryServersWriteIt) {
    const LdapAddress ad(QStringLiteral("ldaps://reader%40corp.example.com@DC1.corp.example.com/"
                                        "dc=corp,dc=example,dc=com?displayName,telephoneNumber,mobile,"
                                        "physicalDeliveryOfficeName?sub?(objectCategory=person)"));
    EXPECT_EQ(ad.Problem(), QString());
    EXPECT_TRUE(ad.Tls());
    EXPECT_EQ(ad.ServerUri(), QStringLiteral("ldaps://dc1.corp.example.com:636"));
    EXPECT_EQ(ad.BaseDn(), QStringLiteral("dc=corp,dc=example,dc=com"));
    EXPECT_EQ(ad.Attributes().size(), 4);
    EXPECT_EQ(ad.Attributes()[3], QStringLiteral("physicalDeliveryOfficeName"));
    EXPECT_EQ(ad.Filter(), QStringLiteral("(objectCategory=person)"));
    EXPECT_EQ(ad.BindName(), QStringLiteral("reader@corp.example.com"));
    EXPECT_EQ(ad.LoginKey(), QStringLiteral("reader@corp.example.com@dc1.corp.example.com:636"));

    // Left out: the whole subtree, every entry, anonymous.
    const LdapAddress bare(QStringLiteral("ldap://[::1]:10389/ou=%E4%BA%BA,dc=example,dc=com"));
    EXPECT_EQ(bare.Problem(), QString());
    EXPECT_EQ(bare.ServerUri(), QStringLiteral("ldap://[::1]:10389"));
    EXPECT_EQ(bare.BaseDn(), QStringLiteral("ou=人,dc=example,dc=com"));
    EXPECT_EQ(bare.SearchScope(), LdapAddress::Scope::Sub);
    EXPECT_EQ(bare.Filter(), QStringLiteral("(objectClass=*)"));
    EXPECT_TRUE(bare.BindName().isEmpty());

    // A domain login, and the bind name of the extension winning over the user part.
    const LdapAddress domain(QStringLiteral("ldap://CORP%5Creader:pw%3A1@dc1/dc=corp?cn?one?(sn=%28x%29)"));
    EXPECT_EQ(domain.BindName(), QStringLiteral("CORP\\reader"));
    EXPECT_TRUE(domain.HasPassword());
    EXPECT_EQ(domain.Password(), QStringLiteral("pw:1"));
    EXPECT_EQ(domain.SearchScope(), LdapAddress::Scope::One);
    EXPECT_EQ(domain.Filter(), QStringLiteral("(sn=(x))"));
    const LdapAddress named(QStringLiteral("ldap://x@h/dc=a???\?!bindname=cn=r%2Cdc=a,e-other"));
    EXPECT_EQ(named.Problem(), QString());
    EXPECT_EQ(named.BindName(), QStringLiteral("cn=r,dc=a"));
    const LdapAddress extensionOnly(QStringLiteral(
        "ldap://ldap.example.com/ou=people,dc=example,dc=com???\?bindname=cn=reader%2Cdc=example%2Cdc=com"));
    EXPECT_EQ(extensionOnly.BindName(), QStringLiteral("cn=reader,dc=example,dc=com"));
    EXPECT_EQ(extensionOnly.LoginKey(), QStringLiteral("cn=reader,dc=example,dc=com@ldap.example.com:389"));

    for (const char* refused : {"ldap:///dc=a", "ldap://h:99999/dc=a", "ldap://h/dc=a??tree",
                                "ldap://h/dc=a???\?!x-new", "ldap://h/a?b?c?d?e?f"})
        EXPECT_FALSE(LdapAddress(QString::fromLatin1(refused)).Problem().isEmpty()) << refused;
}

TEST_F(DirectoryDownload, EveryoneIsReadPastTheSizeLimitAndTheBookSwappedIn) {
    QByteArray ldif;
    ldif += LdapServer::person(
        QStringLiteral("zhang"),
        {QStringLiteral("displayName:: ") + QString::fromLatin1(QStringLiteral(" 张三 ").toUtf8().toBase64()),
         QStringLiteral("cn: Zhang San"), QStringLiteral("telephoneNumber: 8001"),
         QStringLiteral("telephoneNumber: 8009"), QStringLiteral("mobile: 13800000001"),
         QStringLiteral("roomNumber: A-301")});
    ldif +=
        LdapServer::person(QStringLiteral("li"),
                           {QStringLiteral("cn:: ") + QString::fromLatin1(QStringLiteral("李四").toUtf8().toBase64()),
                            QStringLiteral("ipPhone: 8002"), QStringLiteral("physicalDeliveryOfficeName: B-2")});
    // A name the loader would take for a comment, a value with a TAB, an entry without a name.
    ldif += LdapServer::person(QStringLiteral("hooft"),
                               {QStringLiteral("cn: 't Hooft"), QStringLiteral("roomNumber: C\t7")});
    ldif += LdapServer::person(QStringLiteral("nameless"), {QStringLiteral("telephoneNumber: 9999")});
    constexpr int kMany = 1200; // past one page of 1000 and the server's limit of 300
    for (int i = 0; i < kMany; ++i)
        ldif += LdapServer::person(QStringLiteral("p%1").arg(i), {QStringLiteral("cn: Person %1").arg(i),
                                                                  QStringLiteral("telephoneNumber: %1").arg(i)});
    LdapServer::Options limited;
    limited.sizeLimit = 300;
    const auto server = serve(ldif, limited);
#if !defined(_WIN32) // ldapsearch is a Linux program; the same server holds the limit there
    // A search without pages stops at the limit.
    QProcess plain;
    plain.start(QStringLiteral("ldapsearch"),
                {QStringLiteral("-x"), QStringLiteral("-H"), server->url(), QStringLiteral("-b"),
                 QLatin1String(LdapServer::kPeople), QStringLiteral("dn")});
    ASSERT_TRUE(plain.waitForFinished(30000));
    EXPECT_EQ(plain.exitCode(), 4); // sizeLimitExceeded
#endif

    EXPECT_EQ(entries(), 2);
    download(people(server->url()));
    ASSERT_TRUE(succeeded()) << (dialogs.messages.empty() ? "" : dialogs.messages[0].text.toStdString());
    ASSERT_EQ(dialogs.asked.size(), 1u); // no remote file is asked for
    EXPECT_EQ(TXLMain::Text(TXLMain::kFtpServer), people(server->url()));

    const QStringList lines = bookLines();
    EXPECT_EQ(lines.size(), kMany + 3);
    EXPECT_TRUE(lines.contains(QStringLiteral("张三\t\t8001\t13800000001\tA-301")));
    EXPECT_TRUE(lines.contains(QStringLiteral("李四\t\t8002\t\tB-2")));
    EXPECT_TRUE(lines.contains(QStringLiteral(" 't Hooft\t\t\t\tC 7")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Person 1199\t\t1199\t\t")));
    EXPECT_EQ(readFile(localCopy + QStringLiteral(".bak")), kOldBook);
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_TRUE(logLines().isEmpty());
    // Reloaded: the private entry and everyone with a name, the apostrophe's too.
    EXPECT_EQ(entries(), 1 + kMany + 3);
    // The directory gives no initials: the loader makes them from the names.
    window->searchBox()->setText(QStringLiteral("zs"));
    QStringList found;
    for (int row = 0; row < window->resultModel()->rowCount(); ++row)
        found << window->resultModel()->index(row, 0).data().toString();
    EXPECT_EQ(found, QStringList{QStringLiteral("张三")});
    EXPECT_FALSE(window->downloadRunning());
}

TEST_F(DirectoryDownload, TheAddressChoosesTheAttributesAndTheBookItsEncoding) {
    const auto server = serve(
        LdapServer::person(QStringLiteral("yoshida"),
                           {QStringLiteral("cn:: ") + QString::fromLatin1(QStringLiteral("𠮷田").toUtf8().toBase64()),
                            QStringLiteral("displayName: Yoshida"), QStringLiteral("mobile: 090"),
                            QStringLiteral("telephoneNumber: 7"), QStringLiteral("roomNumber: R1")}));
    // cn names, mobile is the extension; the rest keep their usual attributes.
    download(people(server->url()) + QStringLiteral("?cn,mobile?one"));
    ASSERT_TRUE(succeeded()) << (dialogs.messages.empty() ? "" : dialogs.messages[0].text.toStdString());
    // 𠮷 has no place in code page 936: the book is UTF-8 with its mark.
    EXPECT_EQ(bookLines(QStringDecoder::Utf8), QStringList{QStringLiteral("𠮷田\t\t090\t090\tR1")});
    EXPECT_EQ(entries(), 2);
}

TEST_F(DirectoryDownload, EachFailureSaysWhyAndLeavesTheBookAsItWas) {
    const auto server = serve(LdapServer::person(QStringLiteral("clerk"),
                                                 {QStringLiteral("cn: Clerk"), QStringLiteral("userPassword: right")}));
    EXPECT_EQ(reasonFor(people(server->url()) + QStringLiteral("?cn?sub?(cn=nobody)")),
              QStringLiteral("目录服务器没有返回任何有姓名的条目，公共电话簿未更改"));
    EXPECT_EQ(reasonFor(server->url() + QStringLiteral("/ou=nobody,dc=example,dc=com")),
              QStringLiteral("目录服务器上没有该条目：ou=nobody,dc=example,dc=com"));
    EXPECT_EQ(reasonFor(server->url() + QStringLiteral("/dc=example,dc=com???\?!x-paged-only")),
              QStringLiteral("目录服务器地址要求不支持的扩展：x-paged-only"));
    const QString wrong = QStringLiteral("ldap://%1:Wr0ng@127.0.0.1:%2/dc=example,dc=com")
                              .arg(LdapServer::dnOf(QStringLiteral("clerk")))
                              .arg(server->url().section(u':', -1));
    const QString refused = reasonFor(wrong);
    EXPECT_TRUE(refused.startsWith(QStringLiteral("用户名或密码错误"))) << refused.toStdString();
    EXPECT_FALSE(refused.contains(QStringLiteral("Wr0ng")));

    // A server that takes connections and never answers them.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    window->setDownloadTimeout(1);
    EXPECT_EQ(reasonFor(QStringLiteral("ldap://127.0.0.1:%1/dc=example,dc=com").arg(silent.serverPort())),
              QStringLiteral("超时：服务器1秒没有响应"));

    // A server that still cuts the read short: no book missing people replaces a whole one.
    LdapServer::Options cutShort;
    cutShort.pagedLimit = 2;
    QByteArray three;
    for (const char* uid : {"a", "b", "c"})
        three += LdapServer::person(QLatin1String(uid), {QStringLiteral("cn: ") + QLatin1String(uid)});
    const auto limited = serve(three, cutShort);
    // Wldap32 writes its codes' words in title case.
    EXPECT_EQ(reasonFor(people(limited->url())).toLower(), QStringLiteral("服务器返回错误：size limit exceeded"));

    const QString gone = people(server->url());
    server->kill();
    const QString down = reasonFor(gone);
    EXPECT_TRUE(down.startsWith(QStringLiteral("无法连接目录服务器"))) << down.toStdString();
}

TEST_F(DirectoryDownload, LdapsTrustsOnlyACertificateThatChecksOut) {
    if (TestSupport::underWine())
        GTEST_SKIP() << "Wine's wldap32 checks no server certificate (a self-signed one is taken) and takes no "
                        "certificate callback (LDAP_OPT_SERVER_CERTIFICATE), so there is nothing to trust or refuse";
    LdapServer::Options tls;
    tls.tls = true;
    const auto server = serve(LdapServer::person(QStringLiteral("wang"), {QStringLiteral("cn: Wang Wu")}), tls);
    const QString address = people(server->tlsUrl());
    EXPECT_EQ(reasonFor(address), QStringLiteral("服务器证书不受信任：") + server->tlsUrl());

    LdapReader::TrustOnly(server->certificate());
    const auto trustTheSystemAgain = qScopeGuard([] { LdapReader::TrustOnly(QString()); });
    // Trusted, but made for another name than the one asked for.
    const QString otherName = QStringLiteral("ldaps://localhost:%1/%2")
                                  .arg(server->tlsUrl().section(u':', -1), QLatin1String(LdapServer::kPeople));
    EXPECT_EQ(reasonFor(otherName).left(9), QStringLiteral("服务器证书不受信任"));

    dialogs.messages.clear();
    download(address);
    ASSERT_TRUE(succeeded()) << (dialogs.messages.empty() ? "" : dialogs.messages[0].text.toStdString());
    EXPECT_EQ(bookLines(), QStringList{QStringLiteral("Wang Wu\t\t\t\t")});
}

TEST_F(DirectoryDownload, ExitWhileTheServerNeverAnswersEndsAtOnce) {
    // It takes the connection and never says a word, not even in a TLS handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    for (const char* scheme : {"ldap", "ldaps"}) {
        SCOPED_TRACE(scheme);
        makeWindow().setDownloadTimeout(30);
        window->Form_Load();
        QElapsedTimer clock;
        QElapsedTimer closing;
        download(
            QStringLiteral("%1://127.0.0.1:%2/dc=example,dc=com").arg(QLatin1String(scheme)).arg(silent.serverPort()),
            QStringLiteral("unused"), [&] {
                if (!clock.isValid()) {
                    clock.start();
                } else if (clock.elapsed() > 300 && !closing.isValid()) {
                    closing.start();
                    window->close();
                }
            });
        ASSERT_TRUE(closing.isValid());
        EXPECT_LT(closing.elapsed(), 1000);
        EXPECT_FALSE(window->downloadRunning());
        EXPECT_FALSE(TXLMain::HasSettings());
        EXPECT_EQ(readFile(localCopy), kOldBook);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
        EXPECT_TRUE(dialogs.messages.empty());
    }
}
