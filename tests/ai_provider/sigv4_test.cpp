// Signature Version 4 of the Bedrock client against the published examples.
#include "ai_provider/sigv4.hpp"

#include <gtest/gtest.h>

namespace quorlex::ai_provider {
namespace {

TEST(SignatureV4, PublishedExamples) {
  sigv4::Credentials keys{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"};
  sigv4::SigningRequest vanilla{"GET", "/", "", {{"Host", "example.amazonaws.com"}, {"X-Amz-Date", "20150830T123600Z"}}, ""};
  EXPECT_EQ(sigv4::canonical_request(vanilla),
            "GET\n/\n\nhost:example.amazonaws.com\nx-amz-date:20150830T123600Z\n\nhost;x-amz-date\n"
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sigv4::authorization(vanilla, keys, "20150830T123600Z", "us-east-1", "service"),
            "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, "
            "SignedHeaders=host;x-amz-date, Signature=5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31");

  sigv4::SigningRequest iam{"GET",
                            "/",
                            "Action=ListUsers&Version=2010-05-08",
                            {{"X-Amz-Date", "20150830T123600Z"},
                             {"Host", "iam.amazonaws.com"},
                             {"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}},
                            ""};
  EXPECT_EQ(sigv4::sha256_hex(sigv4::canonical_request(iam)),
            "f536975d06c0309214f805bb90ccff089219ecd68b2577efef23edd43b7e1a59");
  EXPECT_TRUE(sigv4::authorization(iam, keys, "20150830T123600Z", "us-east-1", "iam")
                  .ends_with("Signature=5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7"));
}

TEST(SignatureV4, ModelIdsAreOnePathSegmentEncodedTwiceWhenSigned) {
  std::string segment = sigv4::uri_encode("anthropic.claude-3-sonnet-20240229-v1:0", false);
  EXPECT_EQ(segment, "anthropic.claude-3-sonnet-20240229-v1%3A0");
  EXPECT_EQ(sigv4::uri_encode("a/b c~", false), "a%2Fb%20c~");
  EXPECT_EQ(sigv4::uri_encode("/model/" + segment + "/converse", true),
            "/model/anthropic.claude-3-sonnet-20240229-v1%253A0/converse");
  EXPECT_EQ(sigv4::amz_date(std::chrono::system_clock::time_point(std::chrono::seconds(1440938160))),
            "20150830T123600Z");
}

}  // namespace
}  // namespace quorlex::ai_provider
