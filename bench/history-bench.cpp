// chirpa-history-bench [LINES]: fills a history in a temporary folder with
// LINES lines (default 1 000 000) through the writer thread and prints the
// insert rate, the median of 5 searches for a rare and a common word, and the
// median of 5 reads of a contact's previous lines (what a chat window does
// when it opens), with the process's CPU time beside the wall time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <Messenger.h>

#include "History.h"

namespace {

double
Seconds(std::chrono::steady_clock::time_point since)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}


// std::clock counts the processor time of the whole process, so the work of the writer thread is
// included and the figure can exceed the wall time.
double
Cpu()
{
	return double(std::clock()) / CLOCKS_PER_SEC;
}


// Runs work five times and returns the middle time, so one slow first run does not show: 9, 2, 3,
// 2 and 4 ms give 3. What work stores outside itself stays as the last run left it.
template<typename Work>
double
MedianMs(Work work)
{
	std::vector<double> times;
	for (int i = 0; i < 5; i++) {
		auto start = std::chrono::steady_clock::now();
		work();
		times.push_back(Seconds(start) * 1000);
	}
	std::sort(times.begin(), times.end());
	return times[2];
}

} // namespace


int
main(int argc, char** argv)
{
	long total = argc > 1 ? std::atol(argv[1]) : 1000000;
	char pattern[] = "/tmp/chirpa-history-bench.XXXXXX";
	// mkdtemp writes the folder's name over the X's, hence a writable array; the final remove_all
	// relies on that name.
	if (mkdtemp(pattern) == nullptr)
		return 1;
	std::string path = std::string(pattern) + "/history.sqlite";

	// The fixed seed gives every run the same words and texts. An added or dropped draw changes
	// all that follow, and figures then compare different data.
	std::mt19937 random(7);
	std::vector<std::string> words;
	for (int i = 0; i < 5000; i++) {
		std::string word;
		for (int j = 0; j < 3 + int(random() % 6); j++)
			word += char('a' + random() % 26);
		words.push_back(word);
	}
	{
		History history(path.c_str());
		auto start = std::chrono::steady_clock::now();
		double cpu = Cpu();
		const long kChunk = 20000;
		// The inner loop advances done, so 50000 lines go in chunks of 20000, 20000 and 10000.
		// Each Flush falls within the timed span.
		for (long done = 0; done < total;) {
			for (long i = 0; i < kChunk && done < total; i++, done++) {
				HistoryLine line;
				line.time = 1700000000000LL + done * 1000;
				line.kind = done % 2 ? HistoryLine::kReceived : HistoryLine::kSent;
				line.ownAccount = "alice@example.com";
				int contact = int((done / 50) % 40);
				BString other = BString("contact") << contact << "@example.com";
				line.conversation = BString("conversation-") << (done / 50);
				line.participants = other;
				line.sender = done % 2 ? other : BString("alice@example.com");
				line.nickname = done % 2 ? "Contact" : "Alice";
				std::string text;
				for (int w = 0; w < 8; w++)
					text += words[random() % words.size()] + " ";
				if (done % 10000 == 0)
					text += "zebracorn";
				line.text = text.c_str();
				history.Record(line, BMessenger());
			}
			if (!history.Flush(600000000)) {
				std::fprintf(stderr, "writing failed\n");
				return 1;
			}
		}
		double wall = Seconds(start);
		std::printf("insert: %ld lines in %.1f s: %.0f lines/s (CPU %.1f s)\n", total, wall,
		        total / wall, Cpu() - cpu);
	}
	std::printf("file: %.0f MiB\n", std::filesystem::file_size(path) / 1048576.0);

	// The first History ended with its block, so the queries run on a newly opened one.
	History history(path.c_str());
	std::vector<HistoryDatabase::Hit> hits;
	double cpu = Cpu();
	double rare = MedianMs([&] { history.Search("alice@example.com", "zebracorn", 200, &hits); });
	// Read here because the next search is handed the same vector.
	size_t rareHits = hits.size();
	double common = MedianMs(
	        [&] { history.Search("alice@example.com", words[0].c_str(), 200, &hits); });
	size_t commonHits = hits.size();
	double two = MedianMs([&] {
		history.Search("alice@example.com", (words[1] + " " + words[2]).c_str(), 200, &hits);
	});
	size_t twoHits = hits.size();
	std::printf("search, rare word (%zu hits): %.2f ms median of 5\n", rareHits, rare);
	std::printf("search, common word (first %zu hits): %.2f ms median of 5\n", commonHits, common);
	std::printf("search, two words (%zu hits): %.2f ms median of 5\n", twoHits, two);
	std::vector<HistoryLine> lines;
	double previous = MedianMs([&] {
		history.PreviousLines("alice@example.com", "contact7@example.com", "new", 5, &lines);
	});
	std::printf("previous lines at a chat window's opening (%zu lines): %.2f ms median of 5\n",
	        lines.size(), previous);
	std::printf("queries' CPU: %.2f s\n", Cpu() - cpu);
	std::filesystem::remove_all(pattern);
	return 0;
}
