/*
 * Reads the two metadata values of one SEI unit through the pamrix library, with the extraction
 * function chosen by codec and member buffers that grow as needed and are reused by later calls.
 */
#include "metadata/camera_records.h"

#include "pamrix/pamrix.h"

#include <algorithm>

namespace pamrix_tools {

SeiUnitKind CameraRecordReader::read(pamrix_media::NalCodec codec, const pamrix_media::Bytes& unit,
                                     CameraRecord& record) {
    if (codec == pamrix_media::NalCodec::None) return SeiUnitKind::OtherUserData;
    const auto extract = codec == pamrix_media::NalCodec::H265 ? zelvo_pamrix_extract_metadata_from_H265
                                                               : zelvo_pamrix_extract_metadata_from_H264;
    uint32_t length1491 = 0, length1490 = 0;
    zelvo_pamrix_result r = ZELVO_PAMRIX_BUFFER_TOO_SMALL;
    while (r == ZELVO_PAMRIX_BUFFER_TOO_SMALL) {
        r = extract(unit.data(), static_cast<int32_t>(unit.size()), _value1491.data(),
                    static_cast<int32_t>(_value1491.size()), &length1491, _value1490.data(),
                    static_cast<int32_t>(_value1490.size()), &length1490);
        // Grows each buffer to one byte more than the reported length and tries again: length 120
        // asks for 121. A buffer already larger keeps its size.
        if (r == ZELVO_PAMRIX_BUFFER_TOO_SMALL) {
            _value1491.resize(std::max<size_t>(_value1491.size(), length1491 + 1u));
            _value1490.resize(std::max<size_t>(_value1490.size(), length1490 + 1u));
        }
    }
    if (r != ZELVO_PAMRIX_SUCCESS) return SeiUnitKind::Bad;
    // Success with both lengths zero marks user data of another kind; record stays untouched.
    if (length1491 == 0 && length1490 == 0) return SeiUnitKind::OtherUserData;
    record.value1491.assign(_value1491.data(), length1491);
    record.value1490.assign(_value1490.data(), length1490);
    return SeiUnitKind::Record;
}

} // namespace pamrix_tools
