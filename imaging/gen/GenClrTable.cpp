// Generator of the colour table source ClrTable.cpp: evaluates the model and
// writes the table's source file to the path given (or to standard output).
#include <cstdio>
#include <memory>
#include <string>

#include "ClrTableModel.h"

int main(int argc, char** argv) {
    std::unique_ptr<uint8_t[]> lpTable(new uint8_t[VlClrTableModel::kTableBytes]);
    VlClrTableModel::BuildTable(lpTable.get());
    const std::string strSource = VlClrTableModel::WriteTableSource(lpTable.get());

    FILE* lpFile = (argc > 1) ? std::fopen(argv[1], "wb") : stdout;
    if (lpFile == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool bOk = std::fwrite(strSource.data(), 1, strSource.size(), lpFile) == strSource.size();
    if (lpFile != stdout && std::fclose(lpFile) != 0)
        return 1;
    return bOk ? 0 : 1;
}
