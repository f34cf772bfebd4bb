/*
 * Drives TWinHttp::UploadForm against a local server that TMailTestServer starts with a script and
 * flags. The server writes each request it receives to request-N.json, numbered from 1. ReadFile
 * returns empty text for a number that was never written, which is how the tests check that no
 * further request arrived. Server(running) gives a THttpServer aimed at the running server; each
 * test changes the account, password, address or TLS settings on it before building a TWinHttp.
 */
#include "http/WinHttp.h"

#include <gtest/gtest.h>

#include <string>

#include "RecordingAlert.h"
#include "UploadTest.h"

namespace {

// A value or a file holding the boundary line forges no part; names with quotes and
// backslashes are read back as they were sent.
TEST_F(WinHttpUpload, FieldsAndFilesArriveWithTheAnnouncedLength)
{
    const TMailTestServer running(kScript, "");
    ASSERT_EQ(running.Failure(), "");
    // forged is a line break, the boundary line and a part header. forgedJson is the same text
    // escaped as it appears in the server's JSON.
    const std::string forged =
        "\r\n--" + std::string(kMultipartBoundary) + "\r\nContent-Disposition: form-data; name=\"forged\"\r\n\r\nx";
    const std::string forgedJson = "\\r\\n--" + std::string(kMultipartBoundary) +
                                   "\\r\\nContent-Disposition: form-data; name=\\\"forged\\\"\\r\\n\\r\\nx";
    struct TForgery {
        bool inValue;
        bool inFile;
    };
    int number = 0;
    // The first round puts the forged text into a field value, the second round at the end of a
    // file.
    for (const TForgery forgery : {TForgery{true, false}, TForgery{false, true}}) {
        std::string binary;
        // i * 7 cut to a char runs through every byte value, zero included, within the first 256
        // bytes.
        for (int i = 0; i < 5000; ++i)
            binary += static_cast<char>(i * 7);
        binary += forgery.inFile ? forged : "";
        const std::string value = forgery.inValue ? "a" + forged : "a";
        std::vector<TFormField> fields = Fields();
        fields.push_back({u"Note \"1\" \\", UnicodeString(value.begin(), value.end())});
        TWinHttp http(Server(running));
        std::string response;
        // The second file names a path that does not exist. It is left out and the upload still
        // succeeds, since the expected files list holds only file1 and file3. The empty file still
        // sends a part, with empty data.
        const bool sent = http.UploadForm(u"Reporter <app@y.org>", fields,
                                          {{WriteFile("data.bin", binary), u"data \"1\" \\.bin", u"file1"},
                                           {u"C:\\no\\such.bin", u"gone.bin", u"file2"},
                                           {WriteFile("empty.txt", ""), u"\u0416.txt", u"file3"}},
                                          false, response);
        EXPECT_TRUE(sent) << http.LastError() << " " << http.LastStatus();
        EXPECT_EQ(response, "Report received");
        const std::string request = running.ReadFile("request-" + std::to_string(++number) + ".json");
        EXPECT_NE(request.find("\"path\": \"/upload/form.php\""), std::string::npos) << request;
        const size_t length = request.find("\"length\": ");
        const size_t received = request.find("\"received\": ");
        ASSERT_NE(length, std::string::npos) << request;
        // Compares the announced length with the bytes the server read. The offsets 10 and 12 are
        // the lengths of the quoted keys with their colon and blank, and each value runs up to the
        // next comma.
        EXPECT_EQ(request.substr(length + 10, request.find(',', length) - length - 10),
                  request.substr(received + 12, request.find(',', received) - received - 12));
        EXPECT_NE(request.find("\"from\": \"Reporter <app@y.org>\""), std::string::npos) << request;
        // The expected JSON of fields and files: the note's name and the file name come back with
        // their quotes and backslashes, and file data arrives as hex.
        const std::string parts =
            "\"fields\": {\"MailFrom\": \"app@y.org\", \"MailSubject\": \"Crash in Grüße\", "
            "\"MailBody\": \"€\\r\\n.\", \"Note \\\"1\\\" \\\\\": \"a" +
            std::string(forgery.inValue ? forgedJson : "") +
            "\"}, \"files\": [{\"field\": \"file1\", \"filename\": \"data \\\"1\\\" \\\\.bin\", \"data\": \"" +
            Hex(binary) + "\"}, {\"field\": \"file3\", \"filename\": \"Ж.txt\", \"data\": \"\"}]}";
        EXPECT_NE(request.find(parts), std::string::npos) << request.substr(0, 400);
    }
}

TEST_F(WinHttpUpload, OneResendWithTheAccountAfter401)
{
    const TMailTestServer running(kScript, "--auth reporter:s3cret");
    ASSERT_EQ(running.Failure(), "");
    THttpServer server = Server(running);
    server.account = u"reporter";
    server.password = u"s3cret";
    TWinHttp http(server);
    std::string response;
    // The first request goes out without credentials and gets 401. The single resend carries the
    // account, and no third request follows.
    EXPECT_TRUE(http.UploadForm(u"", Fields(), {}, false, response));
    EXPECT_NE(running.ReadFile("request-1.json").find("\"authorized\": false"), std::string::npos);
    EXPECT_NE(running.ReadFile("request-2.json").find("\"authorized\": true"), std::string::npos);
    EXPECT_EQ(running.ReadFile("request-3.json"), "");
}

TEST_F(WinHttpUpload, ProgressStartsOverWithTheResend)
{
    const TMailTestServer running(kScript, "--auth reporter:s3cret");
    ASSERT_EQ(running.Failure(), "");
    THttpServer server = Server(running);
    server.account = u"reporter";
    server.password = u"s3cret";
    const TIntfPtr<TRecordingAlert> alert = MakeObject<TRecordingAlert>();
    {
        TWinHttp http(server, alert.Get(), {u"Prep", u"Conn", u"Att", u"Final"});
        std::string response;
        EXPECT_TRUE(http.UploadForm(u"", Fields(), {{WriteFile("a.bin", std::string(4096, 'a')), u"a.bin", u"file1"}},
                                    false, response));
        // The alert stays open while the TWinHttp lives. It is closed only once the object goes
        // out of scope, as 481 checks.
        EXPECT_FALSE(alert->closed);
    }
    // Each area's caption is recorded with the size the alert received.
    EXPECT_EQ(alert->areas, (std::vector<std::string>{"Prep 500", "Conn 5000", "Att 256", "Final 1000"}));
    // After the first visit to area 1, the sequence 1, 2, 3 runs on the first send and again on
    // the resend.
    EXPECT_EQ(alert->visited, (std::vector<int32_t>{1, 1, 2, 3, 1, 2, 3}));
    // Positions fall back to 0 after reaching 1000, so the resend's progress starts over.
    EXPECT_EQ(alert->positions, (std::vector<int32_t>{0, 500, 1000, 0, 500, 1000}));
    EXPECT_TRUE(alert->closed);
}

TEST_F(WinHttpUpload, WrongOrMissingAccountEndsAfterOneResendAtMost)
{
    const TMailTestServer running(kScript, "--auth reporter:s3cret");
    ASSERT_EQ(running.Failure(), "");
    THttpServer server = Server(running);
    server.account = u"reporter";
    server.password = u"wrong";
    std::string response;
    EXPECT_FALSE(TWinHttp(server).UploadForm(u"", Fields(), {}, false, response));
    // With the wrong password, the one resend after the 401 is made (request-2 exists), and
    // nothing further is sent.
    EXPECT_NE(running.ReadFile("request-2.json"), "");
    EXPECT_EQ(running.ReadFile("request-3.json"), "");
    server.account.clear();
    TWinHttp anonymous(server);
    // Without an account there is no resend: the upload fails, 401 stays the last status, and this
    // attempt writes only request-3.
    EXPECT_FALSE(anonymous.UploadForm(u"", Fields(), {}, false, response));
    EXPECT_EQ(anonymous.LastStatus(), 401u);
    EXPECT_EQ(running.ReadFile("request-4.json"), "");
}

TEST_F(WinHttpUpload, RedirectCountsAsSuccess)
{
    const TMailTestServer running(kScript, "--redirect");
    ASSERT_EQ(running.Failure(), "");
    TWinHttp http(Server(running));
    std::string response;
    EXPECT_TRUE(http.UploadForm(u"", Fields(), {}, false, response));
    // A 302 counts as success, and its status is kept as the last status.
    EXPECT_EQ(http.LastStatus(), 302u);
    // Redirects are not followed: the one request is all the server saw.
    EXPECT_EQ(running.ReadFile("request-2.json"), "");
}

TEST_F(WinHttpUpload, AnswerThatDoesNotEndIsCutOff)
{
    const TMailTestServer running(kScript, "--endless");
    ASSERT_EQ(running.Failure(), "");
    TWinHttp http(Server(running));
    std::string response;
    EXPECT_TRUE(http.UploadForm(u"", Fields(), {}, false, response)) << http.LastError();
    // The server never stops sending x. The answer is cut at kMaxAnswerBytes and the upload still
    // counts as a success.
    EXPECT_EQ(response.size(), TWinHttp::kMaxAnswerBytes);
    EXPECT_EQ(response.find_first_not_of('x'), std::string::npos);
}

// An "https://" address goes over TLS whether or not the TLS switch is set: its certificate is
// checked, and a refused one sends nothing. With the switch off an "http://" address goes plain,
// which a TLS server cannot read. A server a row, so that no TLS session of an earlier row is
// taken up again.
TEST_F(WinHttpUpload, HttpsCertificatesAreCheckedUnlessAllowed)
{
    struct TRow {
        const char* address;
        bool ssl;
        bool overTls;
    };
    // Only an http address with the switch off travels in plain text. An http address with the
    // switch on goes over TLS like the https rows, and the upper-case scheme counts as https too.
    for (const TRow row : {TRow{"https://localhost/upload", true, true}, TRow{"https://localhost/upload", false, true},
                           TRow{"HTTPS://localhost/upload", false, true}, TRow{"http://localhost/upload", true, true},
                           TRow{"http://localhost/upload", false, false}}) {
        SCOPED_TRACE(std::string(row.address) + (row.ssl ? " with TLS on" : " with TLS off"));
        // Each row gets a fresh server, so request-1 always belongs to the current row.
        const TMailTestServer running(kScript, "--tls");
        ASSERT_EQ(running.Failure(), "");
        THttpServer server = Server(running);
        server.server = row.address;
        server.ssl = row.ssl;
        std::string response;
        TWinHttp checking(server);
        // The test server's certificate is refused by default, and nothing arrives, so request-1
        // is still absent.
        EXPECT_FALSE(checking.UploadForm(u"", Fields(), {}, false, response));
        EXPECT_EQ(running.ReadFile("request-1.json"), "");
        server.acceptAnyCertificate = true;
        TWinHttp trusting(server);
        // Accepting any certificate lets every TLS row through. The plain row fails because a TLS
        // server cannot read it.
        EXPECT_EQ(trusting.UploadForm(u"", Fields(), {}, false, response), row.overTls) << trusting.LastError();
        const std::string request = running.ReadFile("request-1.json");
        EXPECT_EQ(request.find("\"path\": \"/upload\"") != std::string::npos, row.overTls) << request;
    }
}

} // namespace
