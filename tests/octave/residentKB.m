function kB = residentKB()
% residentKB  The process's memory in use, in kilobytes: VmRSS of
% /proc/self/status (Linux).
  status = fileread('/proc/self/status');
  kB = str2double(regexp(status, 'VmRSS:\s*(\d+)', 'tokens', 'once'){1});
end
