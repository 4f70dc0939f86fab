// The generated message classes of the two schemas, as the device service relies on them.
#include "data/Projection.pb.h"
#include "data/Team.pb.h"

#include <google/protobuf/message.h>
#include <gtest/gtest.h>

TEST(Schemas, StatusIdsAreWrittenUnpackedAndReadInBothForms) {
    rud3::TeamScreenStatusPb status;
    status.set_mode(4);
    status.add_ids(2);
    status.add_ids(4);
    // mode (tag 1), then one tag 0x10 per id element: unpacked.
    EXPECT_EQ(status.SerializeAsString(), std::string("\x08\x04\x10\x02\x10\x04", 6));

    // The same ids in packed form must parse to the same list, so a peer may send either encoding.
    rud3::TeamScreenStatusPb packed;
    ASSERT_TRUE(packed.ParseFromString(std::string("\x08\x04\x12\x02\x02\x04", 6)));
    // ASSERT rather than EXPECT, so ids(0) and ids(1) are never read past a shorter list.
    ASSERT_EQ(packed.ids_size(), 2);
    EXPECT_EQ(packed.ids(0), 2);
    EXPECT_EQ(packed.ids(1), 4);
}

TEST(Schemas, EmptyBodyParsesOnlyWhereNoFieldIsRequired) {
    EXPECT_TRUE(rud3::TeamLogoutReq().ParseFromArray("", 0));
    EXPECT_TRUE(rud3::TeamScreenStatusReq().ParseFromArray("", 0));
    rud3::TeamLoginReq login;
    // The check fails whether the empty bytes are refused or a required field is left unset;
    // either way the login request does not parse.
    EXPECT_FALSE(login.ParsePartialFromArray("", 0) && login.IsInitialized());
    EXPECT_EQ(login.num(), 0);
    projection::LoginReq projection;
    EXPECT_FALSE(projection.ParsePartialFromArray("", 0) && projection.IsInitialized());
    EXPECT_EQ(projection.key(), "");
}

TEST(Schemas, ExceptionTypeOutsideTheEnumStaysUnset) {
    // cmd 701001, type 12345 (not an ExceptionType): kept as an unknown field.
    rud3::STCException e;
    const std::string bytes("\x08\xC9\xE4\x2A\x10\xB9\x60", 7);
    // A partial parse, so the fields read below do not depend on every required field being set.
    e.ParsePartialFromString(bytes);
    EXPECT_EQ(e.cmd(), 701001);
    // The value outside the enum does not set the field, and type() returns the enum's default.
    EXPECT_FALSE(e.has_type());
    EXPECT_EQ(e.type(), rud3::UNKNOW);
}

TEST(Schemas, FactoryMakesRequestsByTheirFullName) {
    for (const char* name :
         {"rud3.TeamLoginReq", "rud3.TeamLogoutReq", "rud3.TeamScreenStatusReq", "projection.LoginReq"}) {
        // Lookup needs the package-qualified name, as the loop gives it.
        const auto* descriptor =
            google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
        ASSERT_NE(descriptor, nullptr) << name;
        const auto* prototype =
            google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor);
        ASSERT_NE(prototype, nullptr) << name;
        // New() gives a fresh message owned by the caller, freed here by unique_ptr.
        std::unique_ptr<google::protobuf::Message> m(prototype->New());
        EXPECT_EQ(m->GetTypeName(), name);
    }
}

TEST(Schemas, EnumNumbersOfBothSchemas) {
    // Renumbering any of these values in a schema breaks this test.
    EXPECT_EQ(rud3::HEART_BEAT, 100000);
    EXPECT_EQ(rud3::EXCEPTION, 101000);
    EXPECT_EQ(rud3::TEAM_LOGIN, 701001);
    EXPECT_EQ(rud3::GET_TEAM_SCREEN_STATUS, 703002);
    EXPECT_EQ(projection::LOGIN_RES, 801002);
    EXPECT_EQ(rud3::UNKNOW_SERVLET, 90006);
    EXPECT_EQ(projection::SYSTEM, 90001);
}
