// The schema file a controller compiles holds the protocol's messages and nothing of the server's
// own; the server's view of a control message reads the protocol's bytes as they are.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/message_differencer.h>

#include "TrelkTestSupport.h"

using namespace trelk;
using ::testing::ElementsAre;

namespace {

// Compares the protobuf descriptors linked into the test with the names, order and counts the
// protocol is meant to have, then checks a second reading of control messages. The first test goes
// from one message's descriptor to its file, and from the entry view to the separate file that
// imports it. The second fills a control message, passes its bytes through the serializer into
// entries, looks robots up there and finally parses the entries' bytes back.
TEST(TrelkSchema, TheSchemaFileHoldsTheProtocolsEightMessagesAndFourEnumerations)
{
    const google::protobuf::FileDescriptor* file = protobuf::Message::descriptor()->file();
    EXPECT_EQ(file->name(), "Messaging.proto");
    EXPECT_EQ(file->package(), "trelk.protobuf");
    EXPECT_EQ(file->dependency_count(), 0);
    std::vector<std::string> messages, enums;
    for (int k = 0; k < file->message_type_count(); ++k) {
        messages.push_back(file->message_type(k)->name());
    }
    for (int k = 0; k < file->enum_type_count(); ++k) {
        enums.push_back(file->enum_type(k)->name());
    }
    EXPECT_THAT(messages, ElementsAre("Message", "HandshakeInitMessage", "SensorRequestMessage", "HandshakeMessage",
                                      "ControlMessage", "SensorMessage", "ResetMessage", "ErrorMessage"));
    EXPECT_THAT(enums, ElementsAre("MessageType", "ValueType", "Version", "ErrorType"));
    // Nested messages and the entry types that maps imply included.
    std::function<int(const google::protobuf::Descriptor*)> count = [&](const google::protobuf::Descriptor* type) {
        // A type counts as one plus its nested types' counts; a message whose only nested type is
        // one map's entry gives 2.
        int n = 1;
        for (int k = 0; k < type->nested_type_count(); ++k) {
            n += count(type->nested_type(k));
        }
        return n;
    };
    int all = 0;
    for (int k = 0; k < file->message_type_count(); ++k) {
        all += count(file->message_type(k));
    }
    // Eight of the 24 are the top-level messages, so 16 are nested.
    EXPECT_EQ(all, 24);

    const google::protobuf::FileDescriptor* view = protobuf::ControlMessageEntries::descriptor()->file();
    EXPECT_NE(view, file);
    EXPECT_EQ(view->package(), "trelk.protobuf");
    // Asserted, since dependency(0) below needs an import to exist.
    ASSERT_EQ(view->dependency_count(), 1);
    EXPECT_EQ(view->dependency(0), file);
}

TEST(TrelkSchema, AControlMessagesBytesReadAsEntriesGiveEachRobotsValues)
{
    protobuf::ControlMessage message;
    message.set_messagetype(protobuf::ControlMessageType);
    auto& objects = *message.mutable_objects();
    objects["arm"].add_angles(0.25);
    objects["arm"].add_values(1.5);
    (*objects["arm"].mutable_controlevents())["grip"] = true;
    objects["cart"].add_torques(-3);
    protobuf::ControlMessageEntries entries;
    // Protobuf writes a map as repeated key and value entries, which is why the same bytes can be
    // read as a list.
    ASSERT_TRUE(MessageSerializer().controlEntriesFromBytes(message.SerializeAsString(), entries));
    EXPECT_EQ(entries.objects_size(), 2);
    for (const char* robot : {"arm", "cart"}) {
        const auto* read = findControlObject(entries, robot);
        ASSERT_NE(read, nullptr) << robot;
        // Each robot has at most one map entry here, so map order cannot make equal contents
        // differ in bytes.
        EXPECT_EQ(read->SerializeAsString(), objects[robot].SerializeAsString()) << robot;
    }
    EXPECT_EQ(findControlObject(entries, "crane"), nullptr);
    // The entries written again are the same message.
    protobuf::ControlMessage back;
    ASSERT_TRUE(back.ParseFromString(entries.SerializeAsString()));
    // Compared field by field, because two equal maps may be serialized in different orders.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(back, message));
}

}  // namespace
