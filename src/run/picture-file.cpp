#include "run/picture-file.h"

namespace {

// The file's pixels are blue, green, red: the colours' blueGreenRed order.
static_assert(BmpChannels::blue == 0 && BmpChannels::green == 1 && BmpChannels::red == 2);

// The rows of the BMP file, coloured straight into the writer's buffer.
class MatrixFileRows final : public BmpRowSource {
public:
    MatrixFileRows(const Matrix& matrix, int32_t maxIterations, const ColorMode& mode, ColourTable& table)
        : matrix_(matrix), maxIterations_(maxIterations), mode_(mode), table_(table)
    {
    }

    void fillRows(const BmpRows& rows) override
    {
        const PixelRows out{
            .firstRow = rows.firstRow,
            .rowStride = rows.rowStride,
            .first = rows.first,
            .end = rows.end,
            .order = ChannelOrder::blueGreenRed,
        };
        colourPictureRows(matrix_, maxIterations_, mode_, out, table_);
    }

private:
    const Matrix& matrix_;
    int32_t maxIterations_;
    const ColorMode& mode_;
    ColourTable& table_;
};

}  // namespace

int writeMatrixBmp(OutputFile& file, const Matrix& matrix, int32_t maxIterations, const ColorMode& mode,
                   BmpWriteBuffer& buffer, ColourTable& table)
{
    MatrixFileRows rows(matrix, maxIterations, mode, table);
    return writeBmpRows(file, matrix.size, matrix.size, rows, buffer);
}
