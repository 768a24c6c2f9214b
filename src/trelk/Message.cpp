#include "trelk/Message.h"

#include <cstdint>
#include <limits>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

namespace trelk::detail {

std::string serializeDeterministically(const google::protobuf::MessageLite& message)
{
    std::string bytes;
    serializeDeterministically(message, bytes);
    return bytes;
}

void serializeDeterministically(const google::protobuf::MessageLite& message, std::string& bytes)
{
    // Sized first and written straight into the string, as protobuf's own serialization to an
    // array does, only with map entries in key order.
    const std::size_t size = message.ByteSizeLong();
    if (size <= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        bytes.resize(size);
        auto* start = reinterpret_cast<std::uint8_t*>(bytes.data());
        google::protobuf::io::EpsCopyOutputStream stream(start, static_cast<int>(size), true);
        message._InternalSerialize(start, &stream);
        return;
    }
    bytes.clear();
    google::protobuf::io::StringOutputStream output(&bytes);
    google::protobuf::io::CodedOutputStream coded(&output);
    coded.SetSerializationDeterministic(true);
    message.SerializeToCodedStream(&coded);
}

}  // namespace trelk::detail
