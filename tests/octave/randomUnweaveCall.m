function [data, markers, B, W, levels, map] = randomUnweaveCall(mapped)
% randomUnweaveCall  Random inputs that meet every precondition of unweave
% (and, with MAPPED true, of unweaveMapped's position map).
  B = randi(4);
  R = randi([0 6]);
  n = randi(4);
  data = round(1000 * rand(R * B, n)) / 8;
  markers = randi([-1 4], R * B, 1) + 0.5 * (rand(R * B, 1) < 0.2);
  weights = [4 8 3.5 1 -2];
  W = weights(randi(numel(weights)));
  levels = randi([0 3], 1, n);
  levels(rand(1, n) < 0.15) = 1.5;
  map = [];
  if mapped
    map = randi(B, 1, B) + 0.5 * (rand(1, B) < 0.3);
    map(map > B) = B + 0.5;
  end
end
