// NetworkFile: the work source of a client test program for a server of the plain line
// protocol. Its control file names the server ("NETWORK", host, port, optional batch count);
// over one connection kept for the reader's life it asks for lines with "GN n", reports
// primes with "PR", and at its end gives the lines it never handed out back with "ND".
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "inputfiles/InputFile.h"

class tcpip_client;

class NetworkFile : public InputFile {
public:
    explicit NetworkFile(const char* path);
    // Sends "ND" for every held line not handed out, then closes the connection.
    ~NetworkFile() override;

    // The next held line, fetching a batch when none is left; -1 when the server sent no
    // usable line in time (the next call asks again).
    int GetNextLine(String& out, Integer* value, char* valueSet) override;
    int SkipToLine(int n) override;  // nothing to position: 0
    // Sends "PR" for a prime; a composite sends nothing.
    void ProcessResult(int isPrime, char* hasReport, String* report) override;
    void PrintDescription() override;
    String GetTypeName() override;
    // Reads the control file and connects; throws ReaderError.
    void ParseHeader() override;

    static constexpr int kMaxBatch = 200;
    static constexpr size_t kMaxLineLength = 4095;

private:
    bool FetchBatch();
    // Takes the complete lines of one received piece into heldLines (up to batchCount).
    // partial carries a line whose end has not arrived yet from one piece of the same reply to
    // the next (TCP keeps no message boundaries); it keeps at most kMaxLineLength characters,
    // the length a held line is cut to anyway.
    void TakeLines(const char* text, std::string& partial);

    std::unique_ptr<tcpip_client> client;
    std::vector<std::string> heldLines;
    int nextHeld = 0;
    int heldCount = 0;
    int batchCount = 5;
};
