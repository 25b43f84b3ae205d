function expectRejectedCases(plugin, base, cases)
% expectRejectedCases  expectRejected for every row {K, VALUE, ID} of CASES:
% PLUGIN called with the inputs BASE, input K replaced by VALUE, must raise
% ID and leave every input as it was. K one past the last input stands for
% the call with the last input left out. A failure names the row
% ("case <row>").
  for c = 1:rows(cases)
    in = base;
    if cases{c, 1} == numel(base) + 1
      in = base(1:end - 1);
    else
      in{cases{c, 1}} = cases{c, 2};
    end
    expectRejected(plugin, in, cases{c, 3}, sprintf('case %d', c));
  end
end
