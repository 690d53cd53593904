// Embeds a file in the program, run by the build: writes a C++ source that
// defines a function returning the file's bytes.
//
//   quira-kit-embed-bytes OUTPUT.cpp FUNCTION INPUT
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: quira-kit-embed-bytes OUTPUT.cpp FUNCTION INPUT\n";
        return 2;
    }
    const std::string output = argv[1];
    const std::string function = argv[2];
    std::ifstream in(argv[3], std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in || bytes.empty()) {
        std::cerr << "quira-kit-embed-bytes: cannot read " << argv[3] << '\n';
        return 1;
    }

    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << "// Written by quira-kit-embed-bytes from " << argv[3] << ".\n"
        << "#include \"fonts/embedded_fonts.hpp\"\n\n"
        << "namespace quira_kit::embedded_fonts {\n"
        << "namespace {\n\n"
        // A string literal compiles far faster than a list of numbers; every
        // byte is a three-digit octal escape, so no digit after it is taken in.
        << "constexpr char bytes[] =\n";
    constexpr std::size_t per_line = 32;
    for (std::size_t at = 0; at < bytes.size(); at += per_line) {
        out << "    \"";
        for (std::size_t i = at; i < bytes.size() && i < at + per_line; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            out << '\\' << static_cast<char>('0' + (byte >> 6))
                << static_cast<char>('0' + ((byte >> 3) & 7))
                << static_cast<char>('0' + (byte & 7));
        }
        out << "\"\n";
    }
    out << "    ;\n\n"
        << "} // namespace\n\n"
        << "std::span<const unsigned char> " << function << "() noexcept {\n"
        << "    return {reinterpret_cast<const unsigned char*>(bytes), sizeof bytes - 1};\n"
        << "}\n\n"
        << "} // namespace quira_kit::embedded_fonts\n";
    out.close();
    if (!out) {
        std::cerr << "quira-kit-embed-bytes: cannot write " << output << '\n';
        return 1;
    }
    return 0;
}
