// Chunk expansion through the restricted reader factory: only GetNextLine is called, never
// ProcessResult, so every data line yields exactly one expression (the first of its group).
#include "server/ChunkExpander.h"

#include <exception>
#include <memory>

#include "foundation/String.h"
#include "inputfiles/InputFile.h"
#include "inputfiles/OpenInputFile.h"

ChunkExpansion ExpandChunkFile(const std::string& path) {
    ChunkExpansion result;
    char* errorText = nullptr;
    std::unique_ptr<InputFile> reader;
    try {
        reader.reset(OpenUntrustedInputFile(path.c_str(), nullptr, &errorText));
    } catch (const std::exception& e) {
        result.error = e.what();
        return result;
    } catch (...) {
        result.error = "unknown failure opening the chunk";
        return result;
    }
    if (!reader) {
        if (errorText) result.error = errorText;
        return result;
    }
    result.opened = true;
    // A reader's text must never end the server thread: stop and keep what was produced.
    try {
        String line;
        // A data line that yields no expression (too few values) is no item: no client could
        // ever report it.
        while (reader->GetNextLine(line, nullptr, nullptr) == 0)
            if (line.length > 0) result.expressions.emplace_back(line.data, line.length);
    } catch (const std::exception& e) {
        result.error = e.what();
    } catch (const char* text) {
        result.error = text ? text : "";
    } catch (...) {
        result.error = "unknown failure reading the chunk";
    }
    return result;
}
