/*
 * Checks how H.264 parameter sets become a format description, how samples carry that description
 * with their data, timing and attachments, and how a byte stream is cut into NAL units. Most
 * description and sample cases start from one 64x48 format built from a fixed SPS and PPS. The
 * bitstream cases go from start codes to length prefixes and back, then feed the length parser
 * damaged input.
 */
#include "platform/video/SampleBuffer.h"

#include <gtest/gtest.h>

#include "platform/video/H264Bitstream.h"

using namespace platform;

namespace {

FormatDescriptionRef someFormat() {
    return VideoFormatDescription::createH264(64, 48, {{0x67, 0x4D, 0x40, 0x1E, 0xAB}, {0x68, 0xEE, 0x3C, 0x80}});
}

}  // namespace

TEST(VideoFormatDescription, NeedsParameterSetsAndASize) {
    EXPECT_TRUE(someFormat());
    EXPECT_FALSE(VideoFormatDescription::createH264(64, 48, {{0x67, 0x4D, 0x40, 0x1E}}));  // no PPS
    EXPECT_FALSE(VideoFormatDescription::createH264(64, 48, {{0x68, 0xEE}}));              // no SPS
    // The parameter sets come from a valid description, so the zero width alone must cause the
    // refusal.
    EXPECT_FALSE(VideoFormatDescription::createH264(0, 48, someFormat()->parameterSets()));
}

TEST(VideoFormatDescription, BuildsTheDecoderConfigurationRecord) {
    // After version 1 come three bytes copied from the SPS (0x4D, 0x40, 0x1E). The low bits of
    // 0xFF hold 3, meaning four-byte NAL lengths, and those of 0xE1 hold one SPS. Each set follows
    // its 16-bit big-endian size, 5 and then 4.
    const std::vector<uint8_t> expected = {1,    0x4D, 0x40, 0x1E, 0xFF, 0xE1, 0, 5, 0x67, 0x4D, 0x40,
                                           0x1E, 0xAB, 1,    0,    4,    0x68, 0xEE, 0x3C, 0x80};
    EXPECT_EQ(someFormat()->decoderConfigurationRecord(), expected);
}

TEST(VideoFormatDescription, EqualWhenSizeAndParametersMatch) {
    auto a = someFormat();
    EXPECT_TRUE(a->equals(*someFormat()));
    EXPECT_FALSE(a->equals(*VideoFormatDescription::createH264(66, 48, a->parameterSets())));
    auto sets = a->parameterSets();
    // Turns the last SPS byte from 0xAB into 0xAA, so sizes and counts still match and only the
    // content differs.
    sets[0].back() ^= 1;
    EXPECT_FALSE(a->equals(*VideoFormatDescription::createH264(64, 48, sets)));
}

TEST(SampleBuffer, AttachmentsAreCreatedOnDemandAndMerged) {
    auto s = SampleBuffer::createWithData(someFormat(), {1, 2, 3}, {});
    EXPECT_TRUE(s->sampleAttachmentsArray().empty());
    EXPECT_EQ(s->sampleAttachmentsArray(true).size(), 1u);
    EXPECT_FALSE(s->hasSampleAttachment(kSampleAttachmentDisplayImmediately));
    s->setSampleAttachment(kSampleAttachmentDisplayImmediately, true);
    // One key is new and the other already holds true, so the merge must overwrite it with false
    // and leave two entries, not three.
    s->mergeSampleAttachments({{kSampleAttachmentDependsOnOthers, false}, {kSampleAttachmentDisplayImmediately, false}});
    auto list = s->sampleAttachmentsArray();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].size(), 2u);
    EXPECT_FALSE(s->sampleAttachment(kSampleAttachmentDisplayImmediately));
    EXPECT_TRUE(s->hasSampleAttachment(kSampleAttachmentDependsOnOthers));
}

TEST(SampleBuffer, SizedBuffersAreAllocatedAtOnce) {
    VideoStatus status = 1;
    auto timing = SampleTiming{MediaTime::make(600, 600), MediaTime::make(0, 600), MediaTime::invalid()};
    auto s = SampleBuffer::createWithSize(someFormat(), 1000, timing, &status);
    ASSERT_TRUE(s);
    EXPECT_EQ(status, kVideoOk);
    EXPECT_EQ(s->totalSampleSize(), 1000u);
    EXPECT_EQ(s->mutableData()[999], 0);
    EXPECT_EQ(s->duration(), MediaTime::make(600, 600));
    EXPECT_FALSE(s->decodeTimeStamp().isValid());

    EXPECT_FALSE(SampleBuffer::createWithSize(someFormat(), -1, timing, &status));
    EXPECT_EQ(status, kVideoParameterError);
    EXPECT_FALSE(SampleBuffer::createWithSize(nullptr, 10, timing, &status));
    EXPECT_EQ(status, kVideoParameterError);
    // 2^60 is positive, so it passes as an argument and must fail as an allocation, with its own
    // status.
    EXPECT_FALSE(SampleBuffer::createWithSize(someFormat(), int64_t{1} << 60, timing, &status));
    EXPECT_EQ(status, kVideoAllocationFailed);
}

TEST(SampleBuffer, ImageSamplesDescribeTheirPicture) {
    auto image = PixelBuffer::create(30, 20, kPixelFormat32BGRA);
    auto s = SampleBuffer::createForImageBuffer(image, {});
    EXPECT_EQ(s->imageBuffer(), image);
    EXPECT_EQ(s->formatDescription()->width(), 30);
    EXPECT_EQ(s->formatDescription()->codecType(), kPixelFormat32BGRA);
}

TEST(H264Bitstream, ConvertsStartCodesToLengths) {
    // Start codes of four, three and four bytes. The zero before the last 0, 0, 1 belongs to the
    // start code, so the PPS stays two bytes long.
    const std::vector<uint8_t> annexB = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5, 6};
    auto units = splitAnnexB(annexB.data(), annexB.size());
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].type(), kNalTypeSps);
    EXPECT_EQ(units[0].size, 3u);
    EXPECT_EQ(units[1].type(), kNalTypePps);
    EXPECT_EQ(units[2].type(), kNalTypeIdrSlice);
    EXPECT_EQ(units[2].size, 4u);
    const std::vector<uint8_t> prefixed = annexBToLengthPrefixed(annexB.data(), annexB.size());
    const std::vector<uint8_t> expected = {0, 0, 0, 3, 0x67, 1, 2, 0, 0, 0, 2, 0x68, 3, 0, 0, 0, 4, 0x65, 4, 5, 6};
    EXPECT_EQ(prefixed, expected);
    std::vector<NalUnit> back;
    EXPECT_TRUE(splitLengthPrefixed(prefixed.data(), prefixed.size(), &back));
    EXPECT_EQ(back.size(), 3u);
}

TEST(H264Bitstream, RejectsLengthsPastTheEnd) {
    std::vector<NalUnit> units;
    // A length of 9 with two bytes left, a cut-off length field, and a complete one-byte unit
    // followed by two stray bytes.
    const std::vector<uint8_t> cases[] = {{0, 0, 0, 9, 0x65, 1}, {0, 0, 0}, {0, 0, 0, 1, 0x65, 0, 0}};
    for (const auto& data : cases) EXPECT_FALSE(splitLengthPrefixed(data.data(), data.size(), &units));
}
