// The event-stream decoder of the Bedrock client against frames of the test encoder,
// whole and cut.
#include "ai_provider/event_stream.hpp"

#include <gtest/gtest.h>

#include "support/bedrock_fake.hpp"

namespace quorlex::ai_provider {
namespace {

using event_stream::Decoder;
using event_stream::Message;
using testing::encode_frame;
using testing::FrameHeader;

std::string be(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

TEST(EventStream, EveryHeaderTypeAndFramesCutAnywhere) {
  std::string uuid(16, '\x5a');
  std::vector<FrameHeader> headers{
      {"t", 0, ""},          {"f", 1, ""},           {"b", 2, "\xff"},
      {"s", 3, be(0x8001, 2)}, {"i", 4, be(0xFFFFFFFE, 4)}, {"l", 5, be(1234567890123, 8)},
      {"bytes", 6, be(3, 2) + std::string("\0\x01\x02", 3)}, FrameHeader::text(":event-type", "contentBlockDelta"),
      {"ts", 8, be(1700000000000, 8)}, {"id", 9, uuid}};
  std::string first = encode_frame(headers, R"({"delta":{"text":"h\u00e9"}})");
  std::string second = encode_frame({}, "");
  std::string both = first + second;
  for (std::size_t step : {std::size_t(1), std::size_t(7), std::size_t(13), both.size()}) {
    Decoder decoder;
    std::vector<Message> messages;
    for (std::size_t at = 0; at < both.size(); at += step) ASSERT_TRUE(decoder.feed(both.substr(at, step), messages));
    ASSERT_EQ(messages.size(), 2u) << step;
    EXPECT_FALSE(decoder.has_partial());
    const auto& h = messages[0].headers;
    ASSERT_EQ(h.size(), 10u);
    EXPECT_EQ(std::get<bool>(h[0].value), true);
    EXPECT_EQ(std::get<bool>(h[1].value), false);
    EXPECT_EQ(std::get<std::int8_t>(h[2].value), -1);
    EXPECT_EQ(std::get<std::int16_t>(h[3].value), -32767);
    EXPECT_EQ(std::get<std::int32_t>(h[4].value), -2);
    EXPECT_EQ(std::get<std::int64_t>(h[5].value), 1234567890123);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(h[6].value), (std::vector<std::uint8_t>{0, 1, 2}));
    EXPECT_EQ(messages[0].text_header(":event-type").value_or(""), "contentBlockDelta");
    EXPECT_EQ(std::get<event_stream::Timestamp>(h[8].value).millis, 1700000000000);
    EXPECT_EQ(std::get<event_stream::Uuid>(h[9].value).bytes[15], 0x5a);
    EXPECT_EQ(messages[0].payload, R"({"delta":{"text":"h\u00e9"}})");
    EXPECT_TRUE(messages[1].headers.empty());
    EXPECT_EQ(messages[1].payload, "");
  }
  Decoder cut;
  std::vector<Message> messages;
  ASSERT_TRUE(cut.feed(first.substr(0, first.size() - 1), messages));
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(cut.has_partial());
}

TEST(EventStream, DamagedFrames) {
  std::string good = encode_frame({FrameHeader::text(":message-type", "event")}, "{}");
  auto with_byte = [](std::string frame, std::size_t at, char value) {
    frame[at] = value;
    return frame;
  };
  // A prelude whose CRC is right but whose lengths are not.
  auto prelude = [](std::uint32_t total, std::uint32_t headers) {
    std::string p = be(total, 4) + be(headers, 4);
    return p + be(testing::crc_of(p), 4);
  };
  std::string bad_type = encode_frame({{"x", 10, ""}}, "");
  std::string name_overrun = encode_frame({{"x", 7, be(50, 2) + "abc"}}, "");
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"prelude CRC", with_byte(good, 9, static_cast<char>(good[9] ^ 1))},
      {"message CRC", with_byte(good, good.size() - 1, static_cast<char>(good.back() ^ 1))},
      {"payload changed", with_byte(good, good.size() - 5, 'X')},
      {"under 16 bytes", prelude(15, 0)},
      {"over 16 MiB", prelude(16 * 1024 * 1024 + 1, 0)},
      {"headers longer than the frame", prelude(20, 5)},
      {"unknown header type", bad_type},
      {"header value past its block", name_overrun},
  };
  for (const auto& c : cases) {
    Decoder decoder;
    std::vector<Message> messages;
    auto fed = decoder.feed(good + c.bytes + good, messages);
    EXPECT_FALSE(fed) << c.what;
    EXPECT_EQ(messages.size(), 1u) << c.what;  // the whole frame before it still counts
    EXPECT_FALSE(decoder.feed(good, messages)) << c.what;  // and the decoder stays failed
  }
}

}  // namespace
}  // namespace quorlex::ai_provider
