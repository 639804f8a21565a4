// A Windows driver program that stands in for geckodriver.exe where what is tested is how
// tarvik.exe starts and ends its drivers, not a browser: a PE executable, so that Wine gives
// tarvik.exe a process handle for it, as Windows does for a real driver.
//
//   geckodriver.exe --port=N
//
// Listens on 127.0.0.1:N and answers enough WebDriver for a session to open and end. Appends one
// line "N METHOD PATH" for every request to standin_requests.txt in its working folder. While a
// file standin_hold exists there, a new-session request gets no answer: the test acts on the run
// at that point, then removes the file.
// With TARVIK_STANDIN_SHIM=1 in its environment it serves nothing itself: it starts itself again,
// without that variable, and waits for that child, as the shims of some package managers do.

#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

unsigned short g_port = 0;

void append_request(const std::string& method, const std::string& path) {
  const std::string line = std::to_string(g_port) + " " + method + " " + path + "\n";
  HANDLE f = CreateFileA("standin_requests.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
}

bool held() { return GetFileAttributesA("standin_hold") != INVALID_FILE_ATTRIBUTES; }

bool ends_with(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The status and JSON body of the answer to one request.
std::pair<int, std::string> answer(const std::string& method, const std::string& path) {
  if (path == "/status") return {200, R"({"value":{"ready":true,"message":"stand-in"}})"};
  if (method == "POST" && path == "/session") {
    while (held()) Sleep(20);
    return {200, "{\"value\":{\"sessionId\":\"standin-" + std::to_string(g_port) +
                     "\",\"capabilities\":{\"browserName\":\"standin\"}}}"};
  }
  if (ends_with(path, "/window/handles")) return {200, R"({"value":["w1"]})"};
  if (ends_with(path, "/window/maximize"))
    return {200, R"({"value":{"x":0,"y":0,"width":800,"height":600}})"};
  if (ends_with(path, "/alert/text"))
    return {404, R"({"value":{"error":"no such alert","message":"","stacktrace":""}})"};
  return {200, R"({"value":null})"};
}

// Serves one connection, request after request, until the client closes it.
DWORD WINAPI serve(void* arg) {
  const SOCKET s = reinterpret_cast<SOCKET>(arg);
  std::string in;
  char buffer[8192];
  for (;;) {
    std::size_t head_end;
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
      const int n = recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closesocket(s);
        return 0;
      }
      in.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = in.substr(0, head_end);
    std::size_t length = 0;
    for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
      if (_strnicmp(head.c_str() + at + 2, "Content-Length:", 15) == 0)
        length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    }
    while (in.size() < head_end + 4 + length) {
      const int n = recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closesocket(s);
        return 0;
      }
      in.append(buffer, static_cast<std::size_t>(n));
    }
    in.erase(0, head_end + 4 + length);
    const std::size_t sp1 = head.find(' ');
    const std::size_t sp2 = head.find(' ', sp1 + 1);
    const std::string method = head.substr(0, sp1);
    const std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    append_request(method, path);
    const auto [status, body] = answer(method, path);
    const std::string reply = "HTTP/1.1 " + std::to_string(status) +
                              (status == 200 ? " OK" : " Not Found") +
                              "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
    if (send(s, reply.data(), static_cast<int>(reply.size()), 0) < 0) {
      closesocket(s);
      return 0;
    }
  }
}

int run_as_shim() {
  SetEnvironmentVariableA("TARVIK_STANDIN_SHIM", nullptr);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(self, GetCommandLineW(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info))
    return 3;
  CloseHandle(info.hThread);
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--port=", 7) == 0) g_port = static_cast<unsigned short>(std::atoi(argv[i] + 7));
  if (g_port == 0) return 2;
  const char* shim = std::getenv("TARVIK_STANDIN_SHIM");
  if (shim && std::strcmp(shim, "1") == 0) return run_as_shim();

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 3;
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(g_port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A driver whose port is taken exits at once, as geckodriver does.
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 4;
  if (listen(listener, 16) != 0) return 4;
  for (;;) {
    const SOCKET client = accept(listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    HANDLE t = CreateThread(nullptr, 0, serve, reinterpret_cast<void*>(client), 0, nullptr);
    if (t) CloseHandle(t);
  }
}
