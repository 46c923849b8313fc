/*
 * Turns a CDib into the bytes of a JPEG XL file held in a string, or an empty string when a
 * checked encoder call fails. EncodeJxl follows the order the encoder needs: basic info, colour,
 * boxes, frame, close, and only then the output loop.
 */
#pragma once
// JPEG XL files made in a test by libjxl's encoder: a 24-bit picture stored in its own colours
// (lossless) or as XYB (lossy), tagged with an ICC profile (or sRGB), with boxes such as "Exif" and "xml ".

#include <jxl/encode.h>
#include <jxl/encode_cxx.h>

#include <string>
#include <utility>
#include <vector>

#include "image/dib.h"

inline std::string EncodeJxl(const CDib& picture, const std::string& icc, bool lossless,
                             const std::vector<std::pair<std::string, std::string>>& boxes = {})
{
    // The smart pointer frees the encoder on every early return; the frame settings made from it
    // belong to it and are not freed here.
    const JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<uint32_t>(picture.GetWidth());
    info.ysize = static_cast<uint32_t>(picture.GetHeight());
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    // Lossless coding needs the original profile kept; without it the encoder converts to XYB,
    // which loses exact values.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    if (JxlEncoderSetBasicInfo(encoder.get(), &info) != JXL_ENC_SUCCESS)
        return {};
    JxlColorEncoding srgb{};
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    if (icc.empty() ? JxlEncoderSetColorEncoding(encoder.get(), &srgb) != JXL_ENC_SUCCESS
                    : JxlEncoderSetICCProfile(encoder.get(), reinterpret_cast<const uint8_t*>(icc.data()), icc.size()) !=
                          JXL_ENC_SUCCESS)
        return {};
    if (!boxes.empty() && JxlEncoderUseBoxes(encoder.get()) != JXL_ENC_SUCCESS)
        return {};
    // The type must be four characters, hence the space in "xml ". Contents are stored
    // uncompressed, exactly as given.
    for (const auto& [type, contents] : boxes)
        if (JxlEncoderAddBox(encoder.get(), type.c_str(), reinterpret_cast<const uint8_t*>(contents.data()),
                             contents.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
            return {};
    JxlEncoderCloseBoxes(encoder.get());
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    if (lossless)
        JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    else
        JxlEncoderSetFrameDistance(settings, 0.3f);
    // The rows are packed without padding, red first, while the picture holds blue first: for x =
    // 1, c = 0 source byte 5 goes to place 3 of the row.
    std::vector<uint8_t> rgb(size_t{info.xsize} * info.ysize * 3);
    for (uint32_t y = 0; y < info.ysize; ++y)
        for (uint32_t x = 0; x < info.xsize; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(size_t{y} * info.xsize + x) * 3 + c] = picture.GetRowPtr(static_cast<int>(y))[3 * x + 2 - c];
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()) != JXL_ENC_SUCCESS)
        return {};
    JxlEncoderCloseInput(encoder.get());
    std::string out(65536, '\0');
    size_t used = 0;
    for (;;) {
        // Worked out anew each round, because the resize below may move the buffer; used keeps the
        // bytes already written.
        auto* next = reinterpret_cast<uint8_t*>(out.data()) + used;
        size_t avail = out.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder.get(), &next, &avail);
        used = out.size() - avail;
        if (status == JXL_ENC_SUCCESS)
            break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            return {};
        out.resize(out.size() * 2);
    }
    out.resize(used);
    return out;
}
