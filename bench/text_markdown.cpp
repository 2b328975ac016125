/*
 * Benchmarks Markdown block parsing and full card rendering on one body of at least 2048
 * characters, both cold and answered from caches. The render template takes a parse function and
 * an inline-style function. The cold runs pass the uncached pair and the cached run passes the
 * cached pair, so each variant does the same work. Each render returns a count of runs and lines,
 * so none of the results can be dropped as unused.
 */
#include "text/MarkdownBlocks.h"

#include <benchmark/benchmark.h>

namespace {

// A card body of about 2 KB with every block kind and inline styling in most lines.
QString cardBody()
{
    QString body
        = QStringLiteral("## Renewal **at risk**\n"
                         "The customer said the *pilot* went well but `budget` is frozen until Q3. See [the account "
                         "notes](https://crm.example.org/accounts/4711) and ~~the old quote~~ the new one.\n"
                         "They also asked whether the discount from last year still applies.\n\n"
                         "- Ask about the **procurement** timeline\n"
                         "- Offer the *quarterly* billing option\n"
                         "- Mention the [case study](https://example.org/cases/acme) with similar numbers\n\n"
                         "1. Confirm seats: 120\n"
                         "2. Confirm term: 24 months\n"
                         "3. Send the summary by `Friday`\n\n"
                         "| Plan | Seats | Price |\n"
                         "|:-----|------:|------:|\n"
                         "| Team | 50 | $4,000 |\n"
                         "| Business | 120 | $11,500 |\n"
                         "| Enterprise | 500 | 42% off |\n\n"
                         "```\n"
                         "quote --seats 120 --term 24\n"
                         "```\n");
    // Adds one styled line of about 80 characters at a time until the body holds at least 2048
    // UTF-16 units, so the final size can overshoot by part of a line.
    while (body.size() < 2048)
        body += QStringLiteral("Another line with **strong** words, *emphasis* and a [link](https://example.org/x).\n");
    return body;
}

// What a card render asks for: the blocks, then the styled text of every paragraph, heading, item and cell.
template <typename Parse, typename Style> qsizetype render(const QString &body, Parse parse, Style style)
{
    // Adds up run counts and code line counts so every parse and style result is used, and the
    // total is handed to DoNotOptimize by the caller.
    qsizetype total = 0;
    for (const MarkdownBlocks::Block &block : parse(body)) {
        switch (block.kind) {
        case MarkdownBlocks::Block::Kind::paragraph:
        case MarkdownBlocks::Block::Kind::heading:
            total += style(block.text).runs.size();
            break;
        case MarkdownBlocks::Block::Kind::list:
            for (const QString &item : block.items)
                total += style(item).runs.size();
            break;
        case MarkdownBlocks::Block::Kind::table:
            for (const QString &cell : block.header)
                total += style(cell).runs.size();
            for (const QStringList &row : block.rows) {
                for (const QString &cell : row)
                    total += style(cell).runs.size() + MarkdownBlocks::looksNumeric(cell);
            }
            break;
        case MarkdownBlocks::Block::Kind::code:
            // Code blocks are only counted by line and never passed to the styler.
            total += block.lines.size();
            break;
        }
    }
    return total;
}

void BM_ParseCold(benchmark::State &state)
{
    const QString body = cardBody();
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownBlocks::parseUncached(body));
    // QString stores UTF-16, so each character counts as two bytes: a 2048-character body reports
    // 4096 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * body.size() * 2);
}
BENCHMARK(BM_ParseCold);

void BM_RenderCold(benchmark::State &state)
{
    const QString body = cardBody();
    for (auto _ : state)
        benchmark::DoNotOptimize(render(body, MarkdownBlocks::parseUncached, MarkdownBlocks::inlineStyledUncached));
    state.SetBytesProcessed(state.iterations() * body.size() * 2);
}
BENCHMARK(BM_RenderCold);

// A card re-rendered every second: every call must be answered from the two caches.
void BM_RenderCached(benchmark::State &state)
{
    const QString body = cardBody();
    // One untimed render fills both caches first, so every timed parse and style call is a hit.
    render(body, MarkdownBlocks::parse, MarkdownBlocks::inlineStyled);
    for (auto _ : state)
        benchmark::DoNotOptimize(render(body, MarkdownBlocks::parse, MarkdownBlocks::inlineStyled));
    state.SetBytesProcessed(state.iterations() * body.size() * 2);
}
BENCHMARK(BM_RenderCached);

} // namespace

BENCHMARK_MAIN();
