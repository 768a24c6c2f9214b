#include "trelk/Message.h"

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
    bytes.clear();
    google::protobuf::io::StringOutputStream output(&bytes);
    google::protobuf::io::CodedOutputStream coded(&output);
    coded.SetSerializationDeterministic(true);
    message.SerializeToCodedStream(&coded);
}

}  // namespace trelk::detail
