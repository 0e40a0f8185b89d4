#pragma once

#include "CurlWorker.h"
#include "FtpError.h"
#include "FtpProtocol.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// The transfer control the FTP session drives: one FTP operation at a time,
// given as a URL and an operation text ("GET remote local", "PUT local remote",
// "SIZE f", "LS p", "DIR p", "CD d", "CDUP", "PWD", "MKDIR d", "RMDIR d",
// "RENAME old new", "DELETE f", "QUIT", "CLOSE"); FtpProtocol says what each
// one means.
//
// libcurl runs on a worker thread of the control's own (CurlWorker); the
// control's members and its StateChanged events stay on the thread that made
// it. Execute returns at once and the outcome arrives later as StateChanged,
// always from the event loop, never from inside Execute. State 12 means the
// response is complete and its text can be read with GetChunk; state 11 means
// failure, described by ResponseCode (the server's reply code, 0 when no reply
// explains it), ResponseInfo and Failure. States 4 (first reply) and 7 (data
// moved or a reply came, at most every 200 ms) tell that the server is alive.
//
// A download is written to a hidden file beside the local file and takes its
// name (on the worker) only once complete, so a failed, timed-out or cancelled
// GET leaves an existing local file as it was and no partial file behind; a
// cancel that comes after the whole file did no longer stops the rename.
//
// Credentials go to libcurl as separate options, never inside the URL. When the
// URL carries "user:password@" those are stripped; they are used only when the
// control's own UserName is empty. Only ftp://, ftpes:// and ftps:// are
// accepted; the last two never run without TLS on every connection, and the
// server's certificate must be one the system trusts, made for its name.
class InetControl : public QObject {
    Q_OBJECT
public:
    enum StateConstants {
        icNone = 0,
        icConnecting = 3,
        icConnected = 4,
        icReceivingResponse = 7,
        icError = 11,
        icResponseCompleted = 12,
    };
    enum ProtocolConstants { icUnknown = 0, icDefault = 1, icFTP = 2 };
    enum DataTypeConstants { icString = 0 };

    explicit InetControl(QObject* parent = nullptr);
    ~InetControl() override;

    int Protocol() const { return m_protocol; }
    void Protocol(int vData) { m_protocol = vData; }
    // Seconds; bounds connecting and any stall of a running operation. 0 = no limit.
    int RequestTimeout() const { return m_requestTimeout; }
    void RequestTimeout(int vData) { m_requestTimeout = vData; }
    QString UserName() const { return m_userName; }
    void UserName(const QString& vData) { m_userName = vData; }
    QString Password() const { return m_password; }
    void Password(const QString& vData) { m_password = vData; }

    // Credentials the caller puts into its URLs exactly as given
    // ("scheme://user:password@host"), so they are recognised whole even when
    // they hold '/' or '@'. Not the control's own UserName and Password.
    void VerbatimUrlCredentials(const QString& user, const QString& password) {
        m_verbatimUser = user;
        m_verbatimPassword = password;
    }

    // Starts one operation. A refusal (a request still running, a URL or
    // operation text that cannot be used, a local file that cannot be read)
    // comes back as the result and raises no event. `arguments`, when given,
    // are GET's, PUT's or RENAME's two arguments as they were before being
    // joined into `operation`, so names with blanks are taken whole.
    virtual FtpError Execute(const QString& url, const QString& operation, const QStringList& arguments = {});
    // True from Execute until the final state event has been delivered.
    virtual bool StillExecuting() const;
    // The next piece (at most `size` characters) of the response text; empty
    // when nothing is left. Only icString is supported.
    virtual QVariant GetChunk(int size, int dataType);
    virtual int ResponseCode() const { return m_responseCode; }
    virtual QString ResponseInfo() const { return m_responseInfo; }
    // The kind of failure the last request ended in; None otherwise.
    FtpFailure Failure() const { return m_failure; }
    // True when the server accepted the last request's login, whatever came after.
    bool LoggedIn() const { return m_loggedIn; }

    // Abandons the running request: no further event of it is delivered, its
    // partial download is gone, and the worker finishes it off without
    // waiting on the server.
    virtual void Cancel();

    // True while one of this control's events is being delivered, when the
    // control must not be deleted directly.
    bool isDelivering() const { return m_delivering > 0; }

signals:
    void StateChanged(int state);

protected:
    // Bookkeeping shared with test doubles: a request begins, then ends with
    // exactly one of completeRequest / failRequest (or a Cancel).
    void beginRequest();
    void postState(int state);
    void completeRequest(const QString& response);
    // The kind of failure follows from the reply code unless given.
    void failRequest(int code, const QString& info);
    void failRequest(int code, const QString& info, FtpFailure failure);

private:
    // The worker's news, queued over from its thread.
    Q_INVOKABLE void takeNews();
    void conclude(const TransferOutcome& outcome);
    void deliver(quint64 serial, int state, bool final);

    std::shared_ptr<CurlWorker> m_worker;
    FtpProtocol m_ftp;
    std::unique_ptr<FtpProtocol::Plan> m_plan; // of the running request
    int m_protocol = icFTP;
    int m_requestTimeout = 0;
    QString m_userName;
    QString m_password;
    QString m_verbatimUser;
    QString m_verbatimPassword;
    QString m_urlPassword; // from the last URL, kept only to keep it out of texts

    quint64 m_serial = 0;
    bool m_finalPending = false;
    int m_delivering = 0;
    int m_responseCode = 0;
    QString m_responseInfo;
    FtpFailure m_failure = FtpFailure::None;
    bool m_loggedIn = false;
    QString m_response;
    qsizetype m_chunkPos = 0;
};
