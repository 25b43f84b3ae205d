function src = interruptedSource(src, block)
% interruptedSource  SRC, a source struct, whose next() prints "inside: N"
% while block 3 is read (N = memoryGivenBack(1e8)) and, while block BLOCK
% is read, interrupts the process as Ctrl-C does (SIGINT from a shell
% started in the background) and waits for the interrupt.
  next = src.next;
  src.next = @(k) readOrInterrupt(k, block, next);
end

function b = readOrInterrupt(k, block, next)
  if k == 3
    fprintf('inside: %d\n', memoryGivenBack(1e8));
  end
  if k == block
    system(sprintf('(sleep 0.2; kill -INT %d) &', getpid()));
    pause(5);
    fprintf('not interrupted\n');
  end
  b = next(k);
end
