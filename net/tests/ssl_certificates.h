// Test certificates made with the openssl command in a temporary folder: a CA, a server
// certificate for localhost and 127.0.0.1, a client certificate, a rogue self-signed one, one
// for another name, a key that matches nothing and the server key encrypted.
#pragma once

#include <cstdlib>
#include <string>

#include "testsupport/scoped_folders.h"

namespace net::testing {

class SslCertificates {
  public:
    SslCertificates() {
        Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
            " -keyout ca.key -out ca.pem -days 2 -subj /CN=Test-CA");
        Issue("server", "DNS:localhost,IP:127.0.0.1", true);
        Issue("client", "DNS:client.test", true);
        Issue("other", "DNS:elsewhere.test,IP:10.9.8.7", true);
        Issue("rogue", "DNS:localhost,IP:127.0.0.1", false);
        Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1"
            " -out stray.key");
        Run("openssl pkey -in server.key -aes256 -passout pass:secret -out encrypted.key");
    }

    [[nodiscard]] std::string File(const std::string& name) const {
        return (folder_.Path() / name).string();
    }
    [[nodiscard]] bool Made() const { return made_; }

  private:
    void Run(const std::string& command) {
        const std::string line =
            "cd '" + folder_.Path().string() + "' && { " + command + "; } >/dev/null 2>&1";
        made_ = made_ && std::system(line.c_str()) == 0;
    }
    // A key and certificate `name`.pem for `names`, signed by the CA or by itself.
    void Issue(const std::string& name, const std::string& names, bool byCa) {
        Run("printf 'subjectAltName=" + names + "\\n' > " + name + ".ext");
        Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out " + name +
            ".key");
        Run("openssl req -new -key " + name + ".key -subj /CN=" + name + " -out " + name + ".csr");
        Run("openssl x509 -req -in " + name + ".csr -days 2 -extfile " + name + ".ext -out " +
            name + ".pem " +
            (byCa ? "-CA ca.pem -CAkey ca.key -CAcreateserial" : "-key " + name + ".key"));
    }

    testsupport::ScopedTemporaryFolder folder_{"tessik-ssl"};
    bool made_ = true;
};

}  // namespace net::testing
