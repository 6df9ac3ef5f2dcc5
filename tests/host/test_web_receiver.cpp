// The receiver's form parser on the bodies senders write (the library's own, with a preamble,
// quoted boundaries, a boundary inside the data) and on broken ones; and the users file's hashes.
#include <host/web_receiver.h>
#include <host/web_users.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::web::FormPart;

// One request as the parser gets it, its content type and its body. For a broken one, error is a
// piece of the expected message and parts is not looked at.
struct FormCase {
    const char *what;
    std::string type, body;
    std::vector<std::string> parts;  // name=data, filename after a '|' when there is one
    const char *error;               // nullptr: parsed
};

// Puts a part into one line for comparing. The bar depends on whether a filename was sent at all,
// so a part with an empty filename still differs from one without.
std::string shown(const FormPart &p)
{
    return p.name + "=" + std::string(p.data) + (p.filename ? "|" + *p.filename : "");
}

TEST(WebReceiver, FormsAreSplitAsTheirSendersMeantThem)
{
    // In the body a boundary line is two dashes and then the boundary, so "-QaX" appears there as
    // "---QaX", and the closing line has two more dashes after it.
    const std::string lib = "multipart/form-data; boundary=-QaX";
    const std::string head = "Content-Disposition: form-data; name=\"File\"; filename=\"x\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n";
    // In the second case "---QaX-b" and "---QaXc" start like a boundary line but go on with other
    // text, so they stay in the data. The third needs its quotes, as the boundary contains ";" and
    // "="; it also has blanks after the boundary, header names in other case, and an escaped quote
    // that comes out as q"n.
    for (const FormCase &c : std::vector<FormCase>{
             {"the library's field and file",
              lib,
              "\r\n---QaX\r\nContent-Disposition: form-data; name=\"sno\";\r\n\r\n1234\r\n---QaX\r\n" + head +
                  "+A\x01\r\n---QaX--\r\n",
              {"sno=1234", "File=+A\x01|x"},
              nullptr},
             {"a boundary in the data that ends no line",
              lib,
              "---QaX\r\n" + head + "a\r\n---QaX-b\r\n---QaXc\r\n---QaX--\r\n",
              {"File=a\r\n---QaX-b\r\n---QaXc|x"},
              nullptr},
             {"a quoted boundary and a preamble",
              "Multipart/Form-Data; boundary=\"b;=c\"",
              "preamble\r\n--b;=c  \r\ncontent-disposition: form-data; name=\"q\\\"n\"\r\n\r\nv\r\n--b;=c--",
              {"q\"n=v"},
              nullptr},
             {"no boundary given", "multipart/form-data", "", {}, "no boundary"},
             {"not a form", "text/plain; boundary=x", "--x--", {}, "not multipart/form-data"},
             {"the closing line missing", lib, "---QaX\r\n" + head + "+A", {}, "ends inside the part 'File'"},
             {"a part without a name",
              lib,
              "---QaX\r\nContent-Type: text/plain\r\n\r\nv\r\n---QaX--",
              {},
              "no Content-Disposition with a name"},
             {"an unclosed quote",
              lib,
              "---QaX\r\nContent-Disposition: form-data; name=\"v\r\n\r\nv\r\n---QaX--",
              {},
              "not form-data"},
             {"a head without its end",
              lib,
              "---QaX\r\nContent-Disposition: form-data; name=\"v\"\r\n" + std::string(5000, 'x'),
              {},
              "does not end within 4096 bytes"},
         }) {
        // Fresh for each case, so no part or message of an earlier one can make a later check
        // pass.
        std::vector<FormPart> parts;
        std::string error;
        const bool ok = host::web::parse_form(c.type, c.body, parts, error);
        EXPECT_EQ(ok, c.error == nullptr) << c.what << ": " << error;
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
            // For a refused form only the message counts; what parts holds by then is not checked.
            continue;
        }
        std::vector<std::string> got;
        for (const FormPart &p : parts) got.push_back(shown(p));
        EXPECT_EQ(got, c.parts) << c.what;
    }

    // Seventeen complete parts, one more than the limit named in the message. The closing line is
    // there too, so the number of parts is the only thing wrong with this body.
    std::string many;
    for (int i = 0; i < 17; ++i) many += "---QaX\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n";
    std::vector<FormPart> parts;
    std::string error;
    EXPECT_FALSE(host::web::parse_form(lib, many + "---QaX--", parts, error));
    EXPECT_NE(error.find("more than 16 parts"), std::string::npos) << error;
}

// The salt is stored within the hash text, which is why check_password needs only that text and
// the password, and why two different texts for one password are both accepted.
TEST(WebUsers, AHashTakesOnlyItsPasswordAndIsSaltedAnew)
{
    const std::string a = host::hash_password("correct horse", 1000);
    const std::string b = host::hash_password("correct horse", 1000);
    EXPECT_NE(a, b) << "a new salt each time";
    EXPECT_TRUE(host::check_password(a, "correct horse"));
    EXPECT_TRUE(host::check_password(b, "correct horse"));
    // Near misses: another case in the last letter, a blank at the end, and no password at all.
    // Passwords are compared exactly, without trimming.
    for (const char *wrong : {"correct horsE", "correct horse ", ""}) EXPECT_FALSE(host::check_password(a, wrong));
    // A hash that is not one of ours, or that a hand changed, lets nobody in.
    const std::string tail = a.substr(a.find('$'));
    // The first entry has all the genuine fields behind another scheme name, so the name must be
    // checked too. The others have made-up fields, no salt, a hash two characters short, or
    // nothing at all; the right password must not help with any of them.
    for (const std::string &bad :
         {std::string("sha256") + tail, "pbkdf2-sha256$999$00$" + std::string(64, '0'),
          "pbkdf2-sha256$1000$$" + std::string(64, '0'), a.substr(0, a.size() - 2), std::string("")})
        EXPECT_FALSE(host::check_password(bad, "correct horse")) << bad;
}

}  // namespace
